// The screen's feeder, the output pump's thread "screen's feeder": it feeds
// the emulator on a thread of its own, so that the user's terminal gets the
// agent's output at the pace of a plain copy while the screen follows on
// another core, in the same order, a burst at a time.
//
// The pump hands each read over (push) before the user's terminal gets it,
// and counts it in ScreenState::handed; the feeder takes it at most 1 MiB
// behind (push waits beyond that) and feeds it under the screen lock, where
// the data frame is queued before the lock is let go and ScreenState::fed
// catches up. A small hand-over the pump feeds itself while the feeder
// waits (feed_here). While it lives the feeder is the screen's `feeder`: a
// request that finds the screen behind wakes it (CurrentScreen).
//
// Without a terminal of the user's, the agent's queries are answered from
// the screen, on the feeder's thread once the screen lock is let go.
//
// Its own lock guards the output on its way; it is taken after the screen
// lock when both are held (screen -> feeder). A thread that cannot be
// started, or that fails, is noted as a failed worker, and the pump feeds
// the screen itself from then on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/threads.h"
#include "run/core/run_shared.h"

namespace mossbank::run {

// Output this small (an echo, a redrawn status line) the pump puts on the
// screen itself: feeding it costs less than waking the feeder's thread.
inline constexpr size_t kFeedHere = 2048;

class ScreenFeeder final : public FeederWake {
 public:
  ScreenFeeder(std::shared_ptr<RunShared> run, std::shared_ptr<AgentInput> input);
  ScreenFeeder(const ScreenFeeder&) = delete;
  ScreenFeeder& operator=(const ScreenFeeder&) = delete;
  // Everything pushed is fed before the destructor returns.
  virtual ~ScreenFeeder();

  // What a push left for the feeder.
  struct Unfed {
    bool idle = false;  // the feeder waits: the text stays unfed until woken
    size_t size = 0;    // the bytes not yet taken by the feeder
  };

  // Hands the text over and counts it. The wake-up is left to the caller
  // (wake(), or feed_here()) so that the user's terminal gets the bytes
  // first: a wake-up costs a system call, and the woken thread may take the
  // caller's core.
  Unfed push(std::string_view text) EXCLUDES(mutex_);

  // Wakes the feeder for what was pushed.
  void wake();
  // The same through the feeder's lock, so that a feeder about to wait sees
  // it: for a caller that did not push (a request, under the screen lock).
  void wake_through_lock() override EXCLUDES(mutex_);

  // Feeds a small hand-over on the caller's thread while the feeder waits;
  // false when it is left to the feeder: too large, the feeder at work, the
  // screen held by someone else, or replies to send (the agent's input
  // could block the only reader of its output).
  bool feed_here() EXCLUDES(mutex_);

 private:
  void loop() EXCLUDES(mutex_);
  void feed(std::string_view text);
  // The replies to the agent's queries when the run has no terminal of its own.
  std::string feed_locked(std::string_view text) REQUIRES(run_->screen.mutex);
  void thread_gone(std::string_view name, std::string_view why) EXCLUDES(mutex_);

  const std::shared_ptr<RunShared> run_;
  const std::shared_ptr<AgentInput> input_;
  Mutex mutex_;
  std::condition_variable ready_;  // output to feed, or closed
  std::condition_variable room_;   // the output waiting shrank (or the thread is gone)
  std::string unfed_ GUARDED_BY(mutex_);
  bool idle_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
  // No thread feeds (it could not start, or failed): push feeds.
  bool gone_ GUARDED_BY(mutex_) = false;
  std::string here_;  // feed_here's batch, only ever used on the pump's thread
  std::optional<std::thread> thread_;
};

}  // namespace mossbank::run
