// Stand-ins for the run module's tests: an agent that records what the run
// asks of it, an output stream's taker that keeps what it is sent, and a
// pseudo-terminal standing for the user's own terminal.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "platform/pty.h"
#include "platform/pty_spawn.h"
#include "run/core/agent_process.h"
#include "run/core/stream_state.h"
#include "run/testing/test_waits.h"

namespace mossbank::run::testing {

using Size = std::pair<uint16_t, uint16_t>;

// Records what the run asks of the agent.
class FakeAgent final : public AgentProcess {
 public:
  std::optional<uint32_t> process_id() const override { return 4242; }
  void resize(uint16_t cols, uint16_t rows) override {
    std::lock_guard lock(mutex_);
    resizes_.emplace_back(cols, rows);
  }
  Status kill(bool hard) override {
    {
      std::lock_guard lock(mutex_);
      kills_.push_back(hard ? "SIGKILL" : "SIGHUP");
    }
    changed_.notify_all();
    return ok_status();
  }
  Status interrupt() override {
    std::lock_guard lock(mutex_);
    kills_.push_back("SIGINT");
    return ok_status();
  }
  int32_t wait() override { return 0; }
  Status kill_group(bool) override { return ok_status(); }

  std::vector<Size> resizes() {
    std::lock_guard lock(mutex_);
    return resizes_;
  }
  // The signals sent, in order: "SIGHUP" and "SIGKILL" (kill), "SIGINT"
  // (interrupt).
  std::vector<std::string> kills() {
    std::lock_guard lock(mutex_);
    return kills_;
  }
  std::vector<std::string> wait_kills(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return kills_.size() >= n; });
    return kills_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Size> resizes_;
  std::vector<std::string> kills_;
};

class FakeSubscriber final : public Subscriber {
 public:
  void send(std::string bytes) override {
    queued += bytes.size();
    sent.push_back(std::move(bytes));
  }
  uint64_t queued_bytes() const override { return queued; }
  void shutdown() override { shut = true; }
  void close_channel() override { closed = true; }

  std::vector<std::string> sent;
  uint64_t queued = 0;
  bool shut = false;
  bool closed = false;
};

// A pseudo-terminal standing for the user's own terminal.
struct UserTerminal {
  UserTerminal(uint16_t cols, uint16_t rows) {
    int m = -1;
    int s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) std::abort();
    master.reset(m);
    slave.reset(s);
    if (!platform::set_terminal_size(m, cols, rows)) std::abort();
  }
  UniqueFd master;
  UniqueFd slave;
};

}  // namespace mossbank::run::testing
