// Threads: one way to start one, a set of short jobs that are joined as soon
// as they end, and the locks the compiler checks: Mutex and MutexLock, and
// Guarded<T>, a lock tied to the one small record it guards
// (thread_annotations.h says what the checks are).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/status.h"
#include "base/thread_annotations.h"

namespace mossbank {

// A lock the thread-safety analysis knows: fields name it in GUARDED_BY.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex from its construction to its end (or to unlock()); the
// condition variables of the lock's data wait through it.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  // Takes over the lock the caller took with try_lock().
  MutexLock(Mutex& mutex, std::adopt_lock_t) REQUIRES(mutex)
      : lock_(mutex.mutex_, std::adopt_lock) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() { lock_.lock(); }
  void unlock() RELEASE() { lock_.unlock(); }

  // Lets go of the lock while `changed` waits, until `done()` holds (asked
  // with the lock held: a lambda that reads guarded fields says REQUIRES).
  template <class Done>
  void wait(std::condition_variable& changed, Done done) {
    changed.wait(lock_, std::move(done));
  }
  // The same for at most `most`; whether `done()` holds.
  template <class Rep, class Period, class Done>
  bool wait_for(std::condition_variable& changed, const std::chrono::duration<Rep, Period>& most,
                Done done) {
    return changed.wait_for(lock_, most, std::move(done));
  }
  // The same until `deadline`.
  template <class Clock, class Duration, class Done>
  bool wait_until(std::condition_variable& changed,
                  const std::chrono::time_point<Clock, Duration>& deadline, Done done) {
    return changed.wait_until(lock_, deadline, std::move(done));
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Told of a thread's failure: the thread's name and why it failed.
using ThreadFailure = std::function<void(std::string_view name, std::string_view why)>;

// Starts `body` on a thread of its own. The text of a failure it returns, or
// what it throws, goes to `failed` with `name` (an exception that is no
// std::exception is "a panic"). Nothing when no thread could be started:
// `failed` is then told "no thread could be started", on the caller's thread.
std::optional<std::thread> start_thread(std::string name, std::function<Status()> body,
                                        ThreadFailure failed);

// Short jobs, each on a thread of its own, that nobody waits for one by one.
// A job's thread, once its body is done (and the body with its captures
// destroyed), joins the jobs that ended before it, so at most one ended job
// is ever left unjoined and any number of jobs costs no more threads or
// stacks than those running at once. join_all waits for the rest. A job
// must not hold the last reference to the set's owner (it cannot join itself).
class JobThreads {
 public:
  explicit JobThreads(ThreadFailure failed = {}) : failed_(std::move(failed)) {}
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;
  ~JobThreads() { join_all(); }

  // Starts `body` as a job named `name`; false when no thread could be
  // started. What the body throws goes to the failure callback.
  bool start(std::string name, std::function<void()> body);
  // Waits until fewer than `most` jobs' threads are left unjoined, joining
  // the ended ones itself. While `most` or more jobs still run it waits for
  // the oldest of them to end (a younger one ending first makes no room
  // until then), so room is made in the order the jobs started.
  void wait_for_room(size_t most);
  // Joins every job started so far (and those they start meanwhile).
  void join_all();
  // Jobs whose threads have not been joined yet, running or ended.
  size_t unjoined() const;

 private:
  void ended(uint64_t id);
  void joined(size_t threads);

  mutable Mutex mutex_;
  // Told when a job ends and when threads are joined.
  std::condition_variable changed_;
  // By start order: the first is the oldest still running.
  std::map<uint64_t, std::thread> running_ GUARDED_BY(mutex_);
  std::vector<std::thread> ended_ GUARDED_BY(mutex_);
  // Threads started and not joined yet: those running, those in ended_ and
  // those another thread is joining.
  size_t unjoined_ GUARDED_BY(mutex_) = 0;
  uint64_t next_id_ GUARDED_BY(mutex_) = 0;
  const ThreadFailure failed_;
};

// A small record and the lock that guards it: the only ways in are a copy
// and a short update under the lock, so the record is never read unlocked
// and the lock is never held across anything else.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T copy() const {
    MutexLock lock(mutex_);
    return value_;
  }
  // Runs `change` on the record under the lock and gives back its result.
  // `change` must not take another lock or wait.
  template <class F>
  decltype(auto) update(F&& change) {
    MutexLock lock(mutex_);
    return std::forward<F>(change)(value_);
  }
  // Replaces the record and gives back the one it held.
  T exchange(T next) {
    MutexLock lock(mutex_);
    return std::exchange(value_, std::move(next));
  }

 private:
  mutable Mutex mutex_;
  T value_ GUARDED_BY(mutex_){};
};

}  // namespace mossbank
