/*
 * Implements the run's shared waits and notes: the waker that cuts every timed wait short at the
 * run's end, the screen lock that first lets the feeder catch up with the output handed to it, the
 * locked route, and the notes that failing or stopping workers leave. Timed waits go through
 * Waker, so one end() releases all of them; notify() wakes waiters whose condition may have
 * changed. note_worker_stopped also ends the run by sending the agent a soft kill.
 */
#include "run/core/run_shared.h"

namespace mossbank::run {

bool Waker::sleep_for(std::chrono::nanoseconds delay) {
  MutexLock lock(mutex_);
  // Returns true when the full delay passed with the run still going, false once end() was called
  // before or during it.
  lock.wait_for(changed_, delay, [&] { return ended_.load(); });
  return !ended_.load();
}

bool Waker::wait_for(std::chrono::nanoseconds delay, const std::function<bool()>& done) {
  MutexLock lock(mutex_);
  // True only when done() holds at the end: an ended run whose condition is still false gives
  // false.
  return lock.wait_for(changed_, delay, [&] { return ended_.load() || done(); }) && done();
}

void Waker::end() {
  {
    MutexLock lock(mutex_);
    ended_.store(true);
  }
  changed_.notify_all();
}

void Waker::notify() {
  { MutexLock lock(mutex_); }
  changed_.notify_all();
}

Jobs::Jobs(RunShared& run)
    : JobThreads([&run](std::string_view name, std::string_view why) {
        note_worker_failed(run, name, why);
      }) {}

ScreenState::ScreenState(uint32_t cols, uint32_t rows, Waker* waker, std::atomic<bool>* wake)
    : terminal(terminal_new(cols, rows)), post_now(waker, wake) {}

CurrentScreen::CurrentScreen(ScreenState& screen)
    : CurrentScreen(screen, screen.handed.load(), {}) {}

CurrentScreen::CurrentScreen(ScreenState& screen, std::chrono::milliseconds most)
    : CurrentScreen(screen, screen.handed.load(), most) {}

CurrentScreen::CurrentScreen(ScreenState& screen, uint64_t handed,
                             std::optional<std::chrono::milliseconds> most)
    : lock_(screen.mutex) {
  // Already caught up: the lock is held and nothing waits.
  if (screen.fed >= handed) return;
  // screen -> feeder, the order the two locks take.
  if (FeederWake* feeder = screen.feeder.load()) feeder->wake_through_lock();
  auto caught_up = [&]() REQUIRES(screen.mutex) { return screen.fed >= handed; };
  // After `most` the constructor returns holding the lock even when the screen is still behind.
  if (most)
    lock_.wait_for(screen.fed_changed, *most, caught_up);
  else
    lock_.wait(screen.fed_changed, caught_up);
}

RunAgent::RunAgent(std::optional<screen::AgentName> agent, std::string_view program_name)
    : name(agent),
      profile(screen::agent_profile(agent)),
      typing(profile != nullptr ? profile->typing : screen::typing_profile(program_name)) {}

std::optional<Route> LinkState::copy_route() {
  MutexLock lock(route_mutex);
  return route;
}

void LinkState::set_route(std::optional<Route> next) {
  MutexLock lock(route_mutex);
  route = std::move(next);
}

RunShared::RunShared(uint32_t cols, uint32_t rows, std::string home, std::string run_id)
    : village_input([this](std::string_view name, std::string_view why) {
        note_worker_failed(*this, name, why);
      }),
      screen(cols, rows, &waker, &mirror_wake) {
  link.home = std::move(home);
  link.run_id = std::move(run_id);
}

RunShared::~RunShared() = default;

void note_worker_stopped(RunShared& run, std::string_view what, std::string_view why) {
  run.notes.update([&](WorkerNotes& notes) {
    // Only the first stop reason is kept; later ones are dropped.
    if (!notes.end_reason)
      notes.end_reason = "its " + std::string(what) + " stopped: " + std::string(why);
  });
  // A soft kill, which sends SIGHUP.
  if (run.agent) (void)run.agent->kill(false);  // fails only when the agent is gone
}

void note_worker_failed(RunShared& run, std::string_view what, std::string_view why) {
  const std::string prefix = "its " + std::string(what) + " failed: ";
  run.notes.update([&](WorkerNotes& notes) {
    // One note per worker: a second failure of the same worker, e.g. "output", keeps only its
    // first reason.
    for (const std::string& note : notes.failures)
      if (note.starts_with(prefix)) return;
    notes.failures.push_back(prefix + std::string(why));
  });
}

void hold_state_briefly(RunShared& run) {
  // Each call moves the hold's end to now plus 1500 ms, replacing an earlier end.
  run.hold_until.exchange(std::chrono::steady_clock::now() + kHoldAfterInput);
  // The mark is set before the notify, so the woken mirror finds it.
  run.mirror_wake.store(true);
  run.waker.notify();
}

}  // namespace mossbank::run
