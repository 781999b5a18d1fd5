/*
 * Starts the agent in a pseudo-terminal and wraps its two ends: a process handle that resizes,
 * signals and reaps the child, and a writer that pushes bytes into the master side. start_agent
 * builds the environment, spawns through the platform layer, then shares one PtyMaster between the
 * handle, the input and the caller. The handle records every signal it sends, so a death by one of
 * them reads as exit code 0. The input makes the master non-blocking and waits in poll, so a
 * writer that passes a cancel descriptor can give up on an agent that stops reading.
 */
#include "run/core/pty_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>

#include "platform/pty_spawn.h"

namespace mossbank::run {

namespace {

class PtyAgent final : public AgentProcess {
 public:
  // A pid of zero or less is stored as 0, which every method treats as no child: process_id is
  // empty and signals return ok without calling kill.
  PtyAgent(pid_t pid, std::shared_ptr<PtyMaster> master)
      : pid_(pid > 0 ? static_cast<uint32_t>(pid) : 0), master_(std::move(master)) {}

  std::optional<uint32_t> process_id() const override {
    if (pid_ == 0 || reaped_.load()) return std::nullopt;
    return pid_;
  }

  void resize(uint16_t cols, uint16_t rows) override {
    MutexLock lock(master_mutex_);
    // A refused size leaves the old one; the next resize tries again.
    (void)platform::set_terminal_size(master_->fd.get(), cols, rows);
  }

  // SIGKILL when hard, else SIGHUP; both are marked in sent_, so a child that dies of them is
  // reaped with code 0.
  Status kill(bool hard) override { return send_signal(hard ? SIGKILL : SIGHUP); }
  Status interrupt() override { return send_signal(SIGINT); }

  int32_t wait() override {
    MutexLock lock(child_mutex_);
    return reap();
  }

  // The negated pid targets the child's whole process group; SIGTERM unless forced, and both are
  // marked as sent.
  Status kill_group(bool force) override {
    const int sig = force ? SIGKILL : SIGTERM;
    return signal_child(-static_cast<pid_t>(pid_), sig);
  }

 private:
  // Waits for the child and reaps it: its exit code as wait() gives it.
  int32_t reap() REQUIRES(child_mutex_) {
    int status = 0;
    pid_t r;
    // waitpid is retried only when a signal interrupted it; any other failure ends the loop.
    do {
      r = ::waitpid(static_cast<pid_t>(pid_), &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_.store(true);
    // A failed wait still sets reaped_, so later signals and process_id treat the child as gone.
    if (r < 0) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      // Example: after interrupt() bit 2 is set, so a child killed by SIGINT gives 0, while an
      // unsent SIGSEGV (11) gives 139; the range check keeps the shift inside 64 bits.
      if (sig > 0 && sig < 64 && (sent_.load() & (uint64_t{1} << sig)) != 0) return 0;
      return 128 + sig;
    }
    return 1;
  }

  Status send_signal(int sig) { return signal_child(static_cast<pid_t>(pid_), sig); }
  // `target` is the child's pid, or its negation for its process group.
  Status signal_child(pid_t target, int sig) {
    if (pid_ == 0 || reaped_.load()) return ok_status();
    // The bit is set before kill, so a child that dies at once already finds it marked when
    // reaped, even if kill then fails.
    mark_sent(sig);
    if (::kill(target, sig) != 0) return os_failure(errno);
    return ok_status();
  }
  void mark_sent(int sig) { sent_.fetch_or(uint64_t{1} << sig); }

  const uint32_t pid_;
  std::atomic<bool> reaped_{false};
  std::atomic<uint64_t> sent_{0};  // signals this handle sent, by number
  Mutex master_mutex_;  // one resize at a time
  std::shared_ptr<PtyMaster> master_ GUARDED_BY(master_mutex_);
  // One wait at a time: the child is reaped once.
  Mutex child_mutex_;
};

// The user's login shell from the password database, when it can run.
std::optional<std::string> login_shell() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; the buffer then falls back to 16384 bytes.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_shell == nullptr || *found->pw_shell == '\0')
    return std::nullopt;
  // A shell that is not executable is left out, so SHELL stays unset.
  if (access(found->pw_shell, X_OK) != 0) return std::nullopt;
  return std::string(found->pw_shell);
}

}  // namespace

AgentInput::AgentInput(std::shared_ptr<PtyMaster> master) : master_(std::move(master)) {
  const int fd = master_->fd.get();
  const int flags = ::fcntl(fd, F_GETFL);
  // If F_GETFL fails, the descriptor is left in whatever mode it had.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool AgentInput::write(std::string_view bytes, int cancel_fd) {
  MutexLock lock(mutex_);
  const int fd = master_->fd.get();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero write or any error other than would-block ends the call with false; bytes already
    // written stay written.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
    // No timeout: only room in the pty, the cancel descriptor or a hang-up ends the wait.
    const int ready = ::poll(fds, cancel_fd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    // Any event on the cancel descriptor, a hang-up included, ends the write.
    if (cancel_fd >= 0 && fds[1].revents != 0) return false;
    // Nobody holds the agent's side any more: nothing will ever read.
    if ((fds[0].revents & POLLOUT) == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      return false;
  }
  return true;
}

std::vector<std::string> agent_environment(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::map<std::string, std::string> sorted;
  // Example: [("B","1"),("A","2"),("B","3")] gives A=2, B=3, in name order.
  for (const auto& [name, value] : pairs) sorted[name] = value;  // the later wins
  if (!sorted.contains("SHELL")) {
    if (auto shell = login_shell()) sorted["SHELL"] = *shell;
  }
  std::vector<std::string> out;
  out.reserve(sorted.size());
  for (const auto& [name, value] : sorted) out.push_back(name + "=" + value);
  return out;
}

Result<StartedAgent> start_agent(const AgentCommand& command) {
  Result<platform::SpawnedPty> spawned =
      platform::spawn_in_pty(command.path, command.argv, agent_environment(command.environment),
                             command.cwd, command.cols, command.rows);
  // On a failed spawn nothing is built and the platform's status is returned.
  if (!spawned) return spawned.status();
  StartedAgent started;
  // One master shared by handle, input and caller: the fd closes with the last of them.
  started.master = std::make_shared<PtyMaster>();
  started.master->fd = std::move(spawned->master);
  started.process = std::make_shared<PtyAgent>(spawned->pid, started.master);
  started.input = std::make_shared<AgentInput>(started.master);
  return started;
}

}  // namespace mossbank::run
