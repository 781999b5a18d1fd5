#include "run/session/pump.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files.h"
#include "platform/poll.h"
#include "platform/process.h"
#include "run/core/activity.h"
#include "run/core/hand_input.h"
#include "run/link/posts.h"
#include "run/session/screen_feeder.h"
#include "terminal/utf8.h"

namespace mossbank::run {

namespace {

constexpr size_t kReadSize = 65536;
// While more output is ready at once, the feeder is woken only once this
// much waits for it, so that a burst costs a few wake-ups, not one a read.
constexpr size_t kWakeAt = 128 << 10;
// While the user types, the screen is brought up to date once the output
// has paused this long: the kernel delivers a write to the user's terminal
// on a worker that waits for this core, so the echo goes first and the
// screen (with the key tests asked ahead of the next key) after it.
constexpr std::chrono::microseconds kTypingSettle{100};

}  // namespace

void SharedOutput::write(std::string_view bytes) {
  MutexLock lock(mutex_);
  // A terminal that cannot take the output does not stop the agent's run:
  // the bytes still reach the screen and the village.
  (void)write_all(fd_, bytes);
}

PumpControl::PumpControl() {
  if (Result<platform::PipeEnds> ends = platform::make_pipe()) {
    wake_read_ = std::move(ends->read);
    wake_write_ = std::move(ends->write);
  }
}

void PumpControl::agent_exited() {
  exited_.store(true);
  if (wake_write_) {
    char byte = 1;
    ssize_t ignored = write(wake_write_.get(), &byte, 1);
    (void)ignored;
  }
}

void run_output_pump(const std::shared_ptr<RunShared>& run,
                     const std::shared_ptr<PtyMaster>& master,
                     const std::shared_ptr<AgentInput>& input, PumpControl& control,
                     SharedOutput& user_terminal) {
  std::vector<char> buffer(kReadSize);
  Utf8Repair repair;
  ScreenFeeder feeder(run, input);
  std::optional<std::chrono::steady_clock::time_point> drain_until;
  // Output handed over while the feeder waits, not yet on the screen: fed
  // (or the feeder woken) once no more output is ready at once, or, while
  // the user types, once the output has paused for kTypingSettle, and the
  // key tests asked then.
  bool feed_owed = false;
  size_t owed_size = 0;
  bool typing = false;
  bool settle_owed = false;
  // The last read was a burst's (large): more is likely there already.
  bool read_at_once = false;
  const int fd = master->fd.get();
  for (;;) {
    if (control.exited() && !drain_until)
      drain_until = std::chrono::steady_clock::now() + kDrainAfterExit;
    std::optional<std::chrono::nanoseconds> timeout;
    if (drain_until) {
      const auto left = *drain_until - std::chrono::steady_clock::now();
      if (left.count() <= 0) return;
      timeout = left;
    }
    if (settle_owed) {
      // More than an echo's worth waiting: the screen catches up at once, so
      // that it never falls far behind a stream that does not pause.
      const bool wait = typing && (!feed_owed || owed_size <= kFeedHere);
      const std::chrono::nanoseconds settle = wait ? kTypingSettle : std::chrono::nanoseconds(0);
      if (!timeout || *timeout > settle) timeout = settle;
    }
    // In a burst the next read goes first: a poll each read would double
    // the system calls of a plain copy.
    if (!read_at_once) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {control.wake_fd(), POLLIN, 0}};
      int ready = platform::poll_for(fds, control.wake_fd() >= 0 ? 2 : 1, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready == 0 && settle_owed) {  // the output paused: the screen catches up
        settle_owed = false;
        if (feed_owed && !feeder.feed_here()) feeder.wake();
        feed_owed = false;
        if (typing) prepare_key_tests(*run);
        continue;
      }
      if (ready == 0) return;  // the drain is over
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        if (fds[1].revents != 0) {
          char sink[64];
          ssize_t ignored = read(control.wake_fd(), sink, sizeof sink);
          (void)ignored;
        }
        continue;
      }
    }
    read_at_once = false;
    ssize_t n = read(fd, buffer.data(), buffer.size());
    // The master is non-blocking (for the agent's input): a read that finds
    // nothing after all waits again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;  // end of file, or EIO once the agent's side is closed
    read_at_once = static_cast<size_t>(n) > kFeedHere;

    const std::string_view text =
        repair.feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    // Handed to the screen before the user sees it, so that a request never
    // reads a screen older than the user's (and never waits on a terminal
    // the user paused).
    if (!text.empty()) {
      const ScreenFeeder::Unfed unfed = feeder.push(text);
      user_terminal.write(text);
      if (unfed.idle) {
        feed_owed = unfed.size < kWakeAt;
        owed_size = unfed.size;
        if (!feed_owed) feeder.wake();
      }
    }
    control.note_read();

    if (!text.empty()) {
      const double now = now_ms();
      std::optional<JsonValue> body;
      {
        MutexLock lock(run->activity_mutex);
        if (auto change = decide_activity(run->activity, now, text.size()))
          body = activity_body(run->activity, *change);
      }
      typing = user_typing(*run, screen::KeyClock::now());
      settle_owed = feed_owed || typing;
      if (body && run->poster) run->poster->post("/activity", std::move(*body));
    }
  }
}

}  // namespace mossbank::run
