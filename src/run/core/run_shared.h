// The state one run of the agent shares between its threads.
//
// One RunShared per run of the agent (a restart builds a new one), held by a
// shared_ptr by every thread that works for the run; the agent slot
// (agent_slot.h) outlives restarts and holds what the signals and keys
// threads act on.
//
// Threads, each with its file and its owner, each started with base's
// start_thread (named; what it returns or throws is noted under its name).
// For the whole command, in RunCommand's RunThreads (run_loop.cpp):
//   "signals"               signal_thread.cpp
//   "keys"                  keys_thread.cpp
// Per run of the agent:
//   RunThreads (run_threads.h), started by the run loop in this order and
//   joined in reverse (the output pump first, once the agent has exited):
//     "daemon watch"        watches.cpp   when the daemon's pid is known
//     "update watch"        watches.cpp   when the program runs from an app bundle
//     "output"              pump.cpp      the output pump
//     "village's commands"  link.cpp      the link
//     "screen"              mirror.cpp    the mirror
//   "screen's feeder"       screen_feeder.cpp   owned and joined by the output pump
//   "poster"                posts.cpp           owned by `poster`, gone before the run's DELETE
//   "village's typing"      village_input.cpp   owned by `village_input`
// Short jobs on `jobs` (Jobs below), each joined as soon as it ends, the rest
// when the run ends: the output stream's open, retry and retire jobs and its
// writer and reply threads (output_stream.cpp), "village's request"
// (requests.cpp), "stop timer" (stop.cpp), "restart watch"
// (keys_requests.cpp), "typed line's post" (new_conversation.cpp).
//
// Locks. Each lock sits beside what it guards, and the compiler checks the
// marks (GUARDED_BY, REQUIRES: base/thread_annotations.h). A small record
// that is only copied or briefly changed is a Guarded<T> (size,
// registration, colours, notes, the pending restart, the launch words, the
// mirror's hold); such a record's lock is a leaf: nothing else is taken while
// it is held. The others, each held only for a read or a short update, never
// across a daemon request or a write to the agent:
//   key_filter_mutex    the key filter's state; held for a whole filter
//                       call, which reads the screen (hand_input.h)
//   screen.mutex        the emulator, its generation, the mirror's marks and
//                       what the screen has been fed (ScreenState)
//   stream.mutex        the publisher and its stream's retries (stream_state.h)
//   activity_mutex      the activity record
//   link.route_mutex    the route and where the run registered
//   link.stream_mutex   the duplicates of the streams' sockets
//   the feeder's lock   the output on its way to the screen (screen_feeder.h)
//   the waker's lock    nothing: it orders a wake-up after a waiter's check
// Where two are held at once the order is:
//   key_filter -> screen      the key filter reads the screen inside its call
//   screen -> publisher       resize_screen (size.cpp), the feeder's data
//                             frames, the watch's snapshot: a snapshot and
//                             the frames after it then neither repeat nor
//                             skip output
//   screen -> feeder          a request that finds the screen behind wakes
//                             the feeder
// No other lock is ever taken while another is held, except the leaves: the
// Guarded records, the waker's lock (raising post_now wakes the mirror
// under the screen lock; a Waker::wait_for condition takes no lock) and an
// output stream's queue lock (frames are queued under the publisher lock).
//
// End flags. `stopping` says the run is ending (the village's stop, or the
// agent's exit); the waker's `ended` says the run loop has ended the run.
// The link has two marks of its own (LinkState) and the publisher one
// (Publisher::closed); each is set at the run's end next to these two.
//
// Every timed wait of a run waits on `waker`, which the run's end wakes, so
// the end never waits out a sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"  // now_ms: the times sent to the daemon and the activity record
#include "base/json.h"
#include "base/threads.h"
#include "base/unique_fd.h"
#include "daemon/http_client.h"
#include "run/core/agent_process.h"
#include "run/core/stream_state.h"
#include "run/core/village_input.h"
#include "screen/agent_profiles.h"
#include "screen/key_filter.h"
#include "terminal/terminal.h"

namespace mossbank::run {

class AgentInput;
class Poster;
struct RunShared;

// The screen's feeder as the screen sees it: a request that finds the
// screen behind wakes it (CurrentScreen).
class FeederWake {
 public:
  // Wakes the feeder through its own lock, taken after the screen lock.
  virtual void wake_through_lock() = 0;

 protected:
  ~FeederWake() = default;
};

// Whose size the agent has, for the size rules (run/session/size.h).
struct SizeRecord {
  bool own_terminal = false;  // is_interactive when the run started
  bool village_recorded = false;
  bool village_in_force = false;
  uint16_t cols = 0;
  uint16_t rows = 0;
};

// A wait that the end of the run cuts short.
class Waker {
 public:
  // Waits `delay`; false when the run ended first (or had ended).
  bool sleep_for(std::chrono::nanoseconds delay);
  // Waits until `done()` holds (checked under the waker's lock after each
  // notify) or `delay` passes; true when it holds.
  bool wait_for(std::chrono::nanoseconds delay, const std::function<bool()>& done);
  // Wakes every wait; later waits return at once.
  void end();
  // Wakes every wait once (for waits whose condition may have changed).
  void notify();
  bool ended() const { return ended_.load(); }

 private:
  // Guards no field: a notify passes through it, so that a waiter between
  // its check and its wait cannot miss the wake-up.
  Mutex mutex_;
  std::condition_variable changed_;
  // The run loop has ended the run (end()): every wait returns at once.
  std::atomic<bool> ended_{false};
};

// Short jobs of the run, each joined as soon as it ends (the rest when the
// run ends). A job that throws is noted as a failed worker under its name.
class Jobs : public JobThreads {
 public:
  explicit Jobs(RunShared& run);
};

// The mirror's post-now mark. Raising it wakes the mirror, which waits for
// it instead of polling: once per look, not once per change.
class PostNowFlag {
 public:
  PostNowFlag() = default;
  PostNowFlag(Waker* waker, std::atomic<bool>* wake) : waker_(waker), wake_(wake) {}
  PostNowFlag& operator=(bool on) {
    const bool raised = on && !on_;
    on_ = on;
    if (raised && wake_ != nullptr) {
      wake_->store(true);
      waker_->notify();
    }
    return *this;
  }
  operator bool() const { return on_; }

 private:
  bool on_ = false;
  Waker* waker_ = nullptr;
  std::atomic<bool>* wake_ = nullptr;
};

// The screen: the emulator of the agent's screen, what the mirror and the
// watch read of it, and how far it has taken the agent's output, all under
// its lock (`handed` alone is read without it).
struct ScreenState {
  // `wake` is the mirror's wake mark, raised with post_now.
  ScreenState(uint32_t cols, uint32_t rows, Waker* waker, std::atomic<bool>* wake);

  Mutex mutex;
  Terminal terminal GUARDED_BY(mutex);
  uint64_t generation GUARDED_BY(mutex) = 0;  // raised whenever the screen may have changed
  PostNowFlag post_now GUARDED_BY(mutex);     // the mirror posts at its next look
  bool screens GUARDED_BY(mutex) = false;     // snapshots carry the serialised screen

  // The pump hands output to the screen's feeder, which may be a moment
  // behind the user's terminal: bytes handed over (counted by the pump
  // before the user's terminal gets them), and bytes on the screen
  // (signalled by fed_changed).
  std::atomic<uint64_t> handed{0};
  uint64_t fed GUARDED_BY(mutex) = 0;
  std::condition_variable fed_changed;
  // The feeder while it runs: a request that finds the screen behind wakes
  // it, so that it never waits on a terminal the user paused. Set as the
  // feeder starts (without the lock: the pump never waits for the screen
  // before the user's terminal has the output), cleared under the lock as
  // it ends, so that one read under the lock is alive while it is held.
  std::atomic<FeederWake*> feeder{nullptr};

  // Marks the screen changed: the mirror posts it, the approval test reads it again.
  void changed() REQUIRES(mutex) {
    ++generation;
    post_now = true;
  }
};

// The screen lock, taken once the screen shows all the output handed to it
// so far (what the user's terminal already shows): the village's requests
// decide on what the user sees. With `most`, waits at most that long for
// the feeder (for the keys thread, which must never hang on it).
class SCOPED_CAPABILITY CurrentScreen {
 public:
  explicit CurrentScreen(ScreenState& screen) ACQUIRE(screen.mutex);
  CurrentScreen(ScreenState& screen, std::chrono::milliseconds most) ACQUIRE(screen.mutex);
  ~CurrentScreen() RELEASE() {}
  CurrentScreen(const CurrentScreen&) = delete;
  CurrentScreen& operator=(const CurrentScreen&) = delete;

 private:
  CurrentScreen(ScreenState& screen, uint64_t handed, std::optional<std::chrono::milliseconds> most)
      ACQUIRE(screen.mutex);
  MutexLock lock_;
};

// Where the echo of the user's last input is: not seen yet, coming (the
// pieces after the input follow each other closely), or over.
enum class EchoState : uint8_t { none, running, over };

// The activity record (activity lock). Times in ms since the epoch.
struct ActivityRecord {
  bool village_talk = false;
  double village_talk_at = 0;
  EchoState echo_state = EchoState::none;
  double echo_at = 0;
  // Recent pieces (time, bytes) and their sum; in time order unless the
  // clock stepped back.
  std::deque<std::pair<double, size_t>> samples;
  size_t sample_bytes = 0;
  bool samples_in_order = true;
  double last_input_at = 0;
  double last_resize_at = 0;
  double last_busy_at = 0;
  bool working = false;
  bool asked = false;
  std::optional<JsonValue> last_posted;  // re-posted on the link's ready
};

// The agent's colours as its terminal answered them.
struct ColourRecord {
  JsonValue colours = JsonValue::object();
  std::string tail;  // the start of a colour answer cut by a read
};

// What the run's workers ran into, reported when the run ends.
struct WorkerNotes {
  std::vector<std::string> failures;      // "its <what> failed: <why>"
  std::optional<std::string> end_reason;  // "its <what> stopped: <why>"
};

// Where the run's posts go: set by the link while a proven daemon holds.
struct Route {
  uint16_t port = 0;
  std::string token;
};

// The link's part of the run state.
struct LinkState {
  std::string home;
  std::string run_id;
  // The link leaves: set by stop_link, at the run's end and when the run
  // leaves the village.
  std::atomic<bool> stop{false};
  // The run left the village (detach_from_village): nothing registers, no
  // command is handed over, the run's end sends no DELETE.
  std::atomic<bool> closed{false};

  Mutex route_mutex;
  std::optional<Route> route GUARDED_BY(route_mutex);
  // Where the daemon last took the registration; kept when the link lets
  // go of the route, so that the run's end can still take the run off.
  std::optional<Route> registered GUARDED_BY(route_mutex);

  Mutex stream_mutex;
  // A duplicate of the command stream's socket.
  UniqueFd command_stream_fd GUARDED_BY(stream_mutex);
  // A duplicate of the attached output stream's socket.
  UniqueFd output_stream_fd GUARDED_BY(stream_mutex);

  PooledConnection pool;

  std::optional<Route> copy_route();
  void set_route(std::optional<Route> route);
};

// A restart the village asked for, until the agent exits.
struct PendingRestart {
  std::string session_id;
  double requested_at = 0;  // ms since the epoch
  std::chrono::steady_clock::time_point requested_mono{};
};

// A talk the village typed: its text, the input generation then (what was
// typed by hand moves it on) and when (steady clock ticks; 0: none).
struct SentTalk {
  std::string text;
  uint64_t input_generation = 0;
  std::chrono::steady_clock::rep at = 0;
};

// The village's requests that need an answer: one at a time per run.
struct RequestGate {
  std::atomic<bool> busy{false};       // a request runs (a Claude talk: until its receipt)
  std::atomic<bool> interrupt{false};  // an interrupt came while one ran: receipts give up
  // When the village's keys last ended in an Esc (steady clock ticks; 0:
  // never): keys typed right after it would reach the agent with it as one
  // Alt key.
  std::atomic<std::chrono::steady_clock::rep> esc_at{0};
  // When the village's interrupt last typed its keys (0: never): the agent
  // may still be stopping, and put the interrupted prompt back in its box.
  std::atomic<std::chrono::steady_clock::rep> interrupted_at{0};
  // The village's last talk typed into the box (sent, or left there), and
  // the last one whose turn the village interrupted: the agent may bring
  // that back into its box, even after a later talk.
  Mutex sent_mutex;
  SentTalk sent GUARDED_BY(sent_mutex);
  SentTalk stopped GUARDED_BY(sent_mutex);
};

// The agent the run recognised, looked up once at launch: its name for the
// screen readers and its row of the agent profiles.
struct RunAgent {
  RunAgent() = default;
  // program_name: the program's display name (agent_name_of_program), whose
  // typing applies when no agent is recognised: the typing table names
  // agents that recognition never gives (goose, crush, cline...).
  explicit RunAgent(std::optional<screen::AgentName> name, std::string_view program_name = {});

  std::optional<screen::AgentName> name;          // none when no agent is recognised
  const screen::AgentProfile* profile = nullptr;  // its row; nullptr without one
  screen::TypingProfile typing;  // its row's, else the program name's (typing_profile)
};

struct RunShared {
  RunShared(uint32_t cols, uint32_t rows, std::string home, std::string run_id);

  // Set before the workers start and read without a lock from then on: the
  // agent (borrowed under the agent slot; the run keeps its own reference so
  // that workers can signal it without the slot), its input for the
  // village's keys, and which agent it is.
  std::shared_ptr<AgentProcess> agent;
  std::shared_ptr<AgentInput> input;
  RunAgent recognised;
  // The agent has an exit command and its command line can be resumed.
  bool restartable = false;
  // Whose window size is the user's (stdout; tests give another terminal).
  int user_terminal_fd = 1;

  // The village's `input`, written off the link's thread.
  VillageInputWriter village_input;

  ScreenState screen;

  // What was typed by hand (the user's keys, the village's input): taken
  // before the screen lock when both are held.
  Mutex key_filter_mutex;
  screen::KeyFilterState key_filter GUARDED_BY(key_filter_mutex);
  // The filter's last_input (KeyClock ticks; 0: never), for those who
  // decide without its lock whether the user is typing (user_typing).
  std::atomic<screen::KeyClock::rep> typed_at{0};

  // Whose size the agent has (run/session/size.h).
  Guarded<SizeRecord> size;

  Mutex activity_mutex;
  ActivityRecord activity GUARDED_BY(activity_mutex);

  // The publisher and its lock, the output streams (stream_state.h).
  StreamState stream{link, jobs, waker};

  LinkState link;

  // What the link registers the run with.
  Guarded<JsonValue> registration{JsonValue::object()};

  Guarded<ColourRecord> colours;

  // The upgrade flag below changes with the pending restart, in its update.
  Guarded<std::optional<PendingRestart>> pending_restart;
  Guarded<std::vector<std::string>> launch_words;
  std::atomic<bool> upgrade_requested{false};
  std::atomic<bool> restart_cancelled{false};

  Guarded<WorkerNotes> notes;

  std::atomic<bool> has_own_terminal{false};
  // The run is ending: set by the village's stop (stop_agent) and by the run
  // loop once the agent has exited. Requests are refused, a pending restart
  // is dropped, the watches and the mirror leave.
  std::atomic<bool> stopping{false};

  RequestGate gate;

  // Until when the mirror holds a state it has seen only briefly.
  Guarded<std::chrono::steady_clock::time_point> hold_until;
  // Set (then the waker notified) when the mirror has something new to
  // weigh: post_now was raised, or a hold began.
  std::atomic<bool> mirror_wake{false};

  Waker waker;
  Jobs jobs{*this};
  // Activity and colours, sent off the hot path (set by the run loop).
  // One owner; a shared_ptr so that the run's state needs the poster's name
  // only (it is the link's).
  std::shared_ptr<Poster> poster;

  ~RunShared();
};

// The run's notes about its workers (texts exact). A worker that stopped
// ends the run: the agent is killed.
void note_worker_stopped(RunShared& run, std::string_view what, std::string_view why);
void note_worker_failed(RunShared& run, std::string_view what, std::string_view why);

// How long the mirror holds a state it has seen only briefly, after typed input.
inline constexpr std::chrono::milliseconds kHoldAfterInput{1500};

// Typed input: the mirror holds what it sees for kHoldAfterInput and is woken.
void hold_state_briefly(RunShared& run);

}  // namespace mossbank::run
