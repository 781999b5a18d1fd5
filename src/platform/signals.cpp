/*
 * Carries the four run signals to a waiting thread. Each handler sets a per-signal atomic mark and
 * writes one byte to the wake socket stored by install_run_signals. The signal thread wakes on
 * that socket and clears the marks with take_pending_signal. make_wake_pair should come first, so
 * that the stored descriptor is the pair's non-blocking write end.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace mossbank::platform {

namespace {

// Indexed by signal number; slot 0 and numbers from kMaxSignal up are never used.
std::atomic<bool> g_pending[kMaxSignal];
std::atomic<int> g_wake_fd{-1};
constexpr int kRunSignals[] = {SIGWINCH, SIGINT, SIGTERM, SIGHUP};

// Does only an atomic store and a write, and restores errno so the interrupted code does not see
// the write's errno.
extern "C" void on_run_signal(int sig) {
  const int saved_errno = errno;
  if (sig > 0 && sig < kMaxSignal) g_pending[sig].store(true);
  int fd = g_wake_fd.load();
  if (fd >= 0) {
    char byte = 1;
    // The write end is non-blocking, so a full socket makes this write fail instead of stalling
    // the handler; the mark is already set.
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

bool cloexec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

}  // namespace

Result<PipeEnds> make_wake_pair() {
  int fds[2];
#if defined(SOCK_CLOEXEC)
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return os_failure(errno);
  PipeEnds out{UniqueFd(fds[0]), UniqueFd(fds[1])};
#else
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return os_failure(errno);
  PipeEnds out{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (!cloexec(fds[0])) return os_failure(errno);
#endif
  // Only the write end is made non-blocking; the read end keeps blocking reads for the signal
  // thread.
  int flags = fcntl(fds[1], F_GETFL);
  if (flags < 0 || fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) != 0 || !cloexec(fds[1]))
    return os_failure(errno);
  return out;
}

void install_run_signals(int wake_fd) {
  // The descriptor is stored before any handler is installed, so the first signal already finds
  // it.
  g_wake_fd.store(wake_fd);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_run_signal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART makes system calls that a signal interrupts start again instead of failing with
  // EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : kRunSignals) sigaction(sig, &sa, nullptr);
}

void uninstall_run_signals() {
  for (int sig : kRunSignals) signal(sig, SIG_DFL);
  g_wake_fd.store(-1);
}

bool take_pending_signal(int sig) {
  if (sig <= 0 || sig >= kMaxSignal) return false;
  // The read and the clear are one step, so a signal arriving in between is not lost.
  return g_pending[sig].exchange(false);
}

bool terminal_hung_up(int fd) {
  // A hung-up terminal answers every request with EIO; reads give end of file.
  struct termios attributes;
  // On a descriptor that is no terminal, tcgetattr fails with another errno (ENOTTY), so only EIO
  // counts.
  return tcgetattr(fd, &attributes) != 0 && errno == EIO;
}

}  // namespace mossbank::platform
