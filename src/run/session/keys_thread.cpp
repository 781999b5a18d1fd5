#include "run/session/keys_thread.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "run/core/activity.h"
#include "run/core/hand_input.h"
#include "run/core/pty_agent.h"
#include "run/link/posts.h"
#include "run/requests/new_conversation.h"
#include "run/session/colours.h"
#include "run/session/size.h"

namespace mossbank::run {

namespace {

using screen::KeyClock;

constexpr size_t kKeysReadSize = 16384;

// The user's terminal answered a colour query: the village learns the colours.
void note_colour_answers(RunShared& run, std::string_view bytes) {
  std::optional<JsonValue> colours = run.colours.update([&](ColourRecord& record) {
    std::optional<JsonValue> changed;
    if (take_colour_answers(record.colours, record.tail, bytes)) changed = record.colours;
    return changed;
  });
  if (colours && run.poster) run.poster->post("/colours", std::move(*colours));
}

// Keys typed by hand go to the agent: the user's size wins back over the
// village's, and the activity notes the input.
void note_user_keys(RunShared& run) {
  take_back_own_size(run);
  MutexLock lock(run.activity_mutex);
  note_input(run.activity, now_ms());
}

}  // namespace

screen::TakenKeys take_user_keys(RunShared& run, std::string_view bytes, KeyClock::time_point now) {
  MutexLock lock(run.key_filter_mutex);
  screen::TakenKeys taken = screen::take_input_keys(run.key_filter, bytes, run_key_screen(run), now);
  note_keys_passed(run);
  return taken;
}

bool count_user_keys(RunShared& run, const screen::TakenKeys& taken) {
  MutexLock lock(run.key_filter_mutex);
  return screen::count_input_keys(run.key_filter, taken, run_key_screen(run));
}

std::optional<KeyClock::time_point> user_esc_deadline(RunShared& run) {
  MutexLock lock(run.key_filter_mutex);
  return screen::lone_esc_deadline(run.key_filter);
}

screen::FilteredKeys release_user_esc(RunShared& run, KeyClock::time_point now) {
  MutexLock lock(run.key_filter_mutex);
  screen::FilteredKeys out = screen::release_lone_esc(run.key_filter, run_key_screen(run), now);
  // While it was held it was no draft; gone by itself it is none either
  // (on a line with text the count already says draft).
  if (!out.bytes.empty()) run.key_filter.lone_esc = false;
  note_keys_passed(run);
  return out;
}

void handle_user_input(RunShared& run, AgentInput& input, std::string_view bytes) {
  screen::TakenKeys taken = take_user_keys(run, bytes, KeyClock::now());
  if (taken.bytes.empty()) {
    note_colour_answers(run, bytes);
    return;
  }
  if (taken.bytes.find_first_of("\r\n") == std::string::npos) {
    // No Enter: nothing to report, so the keys go before the colours and
    // the count.
    note_user_keys(run);
    input.write(taken.bytes);
    note_colour_answers(run, bytes);
    count_user_keys(run, taken);
    return;
  }
  note_colour_answers(run, bytes);
  note_user_keys(run);
  // An Enter typed by hand is reported with the line the box shows before
  // the agent takes it.
  if (count_user_keys(run, taken)) (void)tell_typed_line(run, now_ms());
  input.write(taken.bytes);
}

KeysThread::KeysThread(AgentSlot& slot, int input_fd) : slot_(slot), input_fd_(input_fd) {
  if (Result<platform::PipeEnds> pair = platform::make_wake_pair()) {
    wake_read_ = std::move(pair->read);
    wake_write_ = std::move(pair->write);
  }
}

Status KeysThread::run(const std::atomic<bool>& done) {
  std::vector<char> buffer(kKeysReadSize);
  while (!done.load()) {
    pollfd fds[2] = {{input_fd_, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    int ready = poll(fds, wake_read_ ? 2 : 1, timeout_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ok_status();
    }
    if (ready == 0) {  // a lone Esc waited long enough: it is the Esc key
      release_held_esc();
      continue;
    }
    if (fds[1].revents != 0) {
      if (done.load()) return ok_status();  // the command ends
      drain_wake();                          // a held Esc may be due: look again
      continue;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = read(input_fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (platform::terminal_hung_up(input_fd_)) hang_up(slot_);
      return ok_status();
    }
    const std::string_view bytes(buffer.data(), static_cast<size_t>(n));
    if (std::optional<Attached> to = slot_.attached_or_keep(bytes))
      handle_user_input(*to->run, *to->input, bytes);
  }
  return ok_status();
}

void KeysThread::wake() {
  if (!wake_write_) return;
  char byte = 1;
  ssize_t ignored = write(wake_write_.get(), &byte, 1);
  (void)ignored;
}

void KeysThread::drain_wake() {
  char sink[64];
  for (;;) {
    pollfd p{wake_read_.get(), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (read(wake_read_.get(), sink, sizeof sink) <= 0) return;
  }
}

// How long the thread may wait for input: until a held lone Esc is due.
int KeysThread::timeout_ms() {
  std::optional<Attached> to = slot_.attached();
  if (!to) return -1;
  std::optional<KeyClock::time_point> due = user_esc_deadline(*to->run);
  if (!due) return -1;
  const auto left = *due - KeyClock::now();
  if (left <= KeyClock::duration::zero()) return 0;
  // Rounded up, so that the wait never ends before the Esc is due.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void KeysThread::release_held_esc() {
  std::optional<Attached> to = slot_.attached();
  if (!to) return;
  RunShared& run = *to->run;
  const screen::FilteredKeys keys = release_user_esc(run, KeyClock::now());
  if (keys.bytes.empty()) return;
  note_user_keys(run);
  // The thread goes on without the post: nothing to end here.
  if (keys.submitted) (void)tell_typed_line(run, now_ms());
  to->input->write(keys.bytes);
}

}  // namespace mossbank::run
