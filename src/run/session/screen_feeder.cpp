#include "run/session/screen_feeder.h"

#include <utility>

#include "run/core/frames.h"
#include "run/core/pty_agent.h"
#include "run/link/posts.h"
#include "run/link/publisher.h"

namespace mossbank::run {

namespace {

// How far the screen may fall behind the user's terminal before the pump
// waits for it.
constexpr size_t kMaxUnfed = 1 << 20;

}  // namespace

ScreenFeeder::ScreenFeeder(std::shared_ptr<RunShared> run, std::shared_ptr<AgentInput> input)
    : run_(std::move(run)), input_(std::move(input)) {
  run_->screen.feeder.store(this);
  thread_ = start_thread(
      "screen's feeder",
      [this] {
        loop();
        return ok_status();
      },
      [this](std::string_view name, std::string_view why) { thread_gone(name, why); });
}

ScreenFeeder::~ScreenFeeder() {
  {
    MutexLock lock(mutex_);
    closed_ = true;
  }
  ready_.notify_one();
  if (thread_) thread_->join();
  std::string rest;
  {
    MutexLock lock(mutex_);
    rest.swap(unfed_);  // left by a thread that failed
  }
  if (!rest.empty()) feed(rest);
  MutexLock lock(run_->screen.mutex);
  run_->screen.feeder.store(nullptr);
}

ScreenFeeder::Unfed ScreenFeeder::push(std::string_view text) {
  std::string by_hand;
  {
    MutexLock lock(mutex_);
    lock.wait(room_, [&]() REQUIRES(mutex_) { return unfed_.size() < kMaxUnfed || gone_; });
    run_->screen.handed += text.size();
    if (!gone_) {
      unfed_.append(text);
      return {idle_, unfed_.size()};
    }
    by_hand.swap(unfed_);
  }
  by_hand.append(text);
  feed(by_hand);
  return {};
}

void ScreenFeeder::wake() { ready_.notify_one(); }

void ScreenFeeder::wake_through_lock() {
  { MutexLock lock(mutex_); }
  ready_.notify_one();
}

bool ScreenFeeder::feed_here() {
  if (!run_->has_own_terminal.load()) return false;
  if (!run_->screen.mutex.try_lock()) return false;
  MutexLock screen_lock(run_->screen.mutex, std::adopt_lock);
  {
    // screen -> feeder, the order the two locks take.
    MutexLock lock(mutex_);
    if (!idle_ || unfed_.empty() || unfed_.size() > kFeedHere) return false;
    here_.swap(unfed_);
    unfed_.clear();
  }
  feed_locked(here_);
  screen_lock.unlock();
  run_->screen.fed_changed.notify_all();
  return true;
}

void ScreenFeeder::loop() {
  std::string batch;
  for (;;) {
    {
      MutexLock lock(mutex_);
      idle_ = true;
      lock.wait(ready_, [&]() REQUIRES(mutex_) { return !unfed_.empty() || closed_; });
      idle_ = false;
      if (unfed_.empty()) return;  // closed, and everything fed
      batch.swap(unfed_);
      unfed_.clear();
    }
    room_.notify_one();
    feed(batch);
  }
}

void ScreenFeeder::feed(std::string_view text) {
  std::string replies;
  {
    MutexLock screen_lock(run_->screen.mutex);
    replies = feed_locked(text);
  }
  run_->screen.fed_changed.notify_all();
  // Answers to the agent's queries, when no terminal of the user's is
  // there to give them.
  if (!replies.empty()) input_->write(replies);
}

std::string ScreenFeeder::feed_locked(std::string_view text) {
  std::string replies;
  // Counted first: a feed that throws still counts as fed, so that no one
  // waits for it once the feeder is gone.
  run_->screen.fed += text.size();
  if (run_->has_own_terminal.load()) {
    terminal_process(run_->screen.terminal, text);
  } else {
    terminal_capture_replies(run_->screen.terminal);
    terminal_process(run_->screen.terminal, text);
    replies = terminal_take_replies(run_->screen.terminal);
  }
  run_->screen.changed();
  // The frame is queued while the screen is held, so that a snapshot
  // taken under the same lock is followed by exactly the frames after it.
  MutexLock publisher_lock(run_->stream.mutex);
  run_->stream.publisher.published += text.size();
  // Without a taker the frame's copy of the output would only be dropped.
  if (run_->stream.publisher.takes_frames()) publish_frame(run_->stream, data_frame(text));
  return replies;
}

void ScreenFeeder::thread_gone(std::string_view name, std::string_view why) {
  note_worker_failed(*run_, name, why);
  {
    MutexLock lock(mutex_);
    gone_ = true;
  }
  room_.notify_all();
  run_->screen.fed_changed.notify_all();
}

}  // namespace mossbank::run
