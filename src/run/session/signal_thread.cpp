/*
 * Owns the run's signal handlers and their wake descriptor, and turns the marks the handlers leave
 * into actions on the attached agent. run_signal_loop scans every signal number for a pending
 * mark, hands each one to act_on_signal, and sleeps on one byte of the wake descriptor only after
 * a scan finds nothing. RunSignals must be constructed before the loop runs; without a wake pair
 * there are no handlers and the loop returns at once.
 */
#include "run/session/signal_thread.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"
#include "platform/terminal_mode.h"
#include "run/session/size.h"

namespace mossbank::run {

namespace {

// Empties the descriptor without blocking: a zero poll timeout returns at once, so this stops when
// nothing is readable, or on end or error.
void drain(int fd) {
  char sink[64];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (read(fd, sink, sizeof sink) <= 0) return;
  }
}

}  // namespace

RunSignals::RunSignals() {
  platform::install_fatal_signal_restore();
  if (Result<platform::PipeEnds> pair = platform::make_wake_pair()) {
    wake_read_ = std::move(pair->read);
    wake_write_ = std::move(pair->write);
    platform::install_run_signals(wake_write_.get());
  }
}

RunSignals::~RunSignals() { platform::uninstall_run_signals(); }

void RunSignals::wake() {
  if (!wake_write_) return;
  char byte = 1;
  ssize_t ignored = write(wake_write_.get(), &byte, 1);
  (void)ignored;
}

void act_on_signal(AgentSlot& slot, int sig) {
  if (sig == SIGHUP) {
    hang_up(slot);
    return;
  }
  // Signals other than SIGINT and SIGTERM map to none, so a window change is not held for an agent
  // still starting.
  const PendingAction action = sig == SIGINT    ? PendingAction::interrupt
                               : sig == SIGTERM ? PendingAction::stop
                                                : PendingAction::none;
  std::optional<Attached> to = slot.attached_or_pend(action);
  if (!to) return;
  if (sig == SIGWINCH) {
    follow_window_change(*to->run);
  } else if (sig == SIGINT) {
    (void)to->agent->interrupt();  // fails only when the agent is gone
  } else {
    (void)to->agent->kill(false);
  }
}

Status run_signal_loop(const RunSignals& signals, AgentSlot& slot, const std::atomic<bool>& done) {
  const int fd = signals.wake_fd();
  if (fd < 0) return ok_status();
  drain(fd);
  while (!done.load()) {
    bool any = false;
    for (int sig = 1; sig < platform::kMaxSignal; ++sig) {
      if (!platform::take_pending_signal(sig)) continue;
      any = true;
      act_on_signal(slot, sig);
    }
    // A signal that came while acting is caught by the next scan before sleeping; its wake byte is
    // drained later.
    if (any || done.load()) continue;
    char byte;
    ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of file, or any read error but EINTR, ends the loop.
    if (n <= 0) return ok_status();
    drain(fd);
  }
  return ok_status();
}

}  // namespace mossbank::run
