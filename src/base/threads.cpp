#include "base/threads.h"

#include <exception>
#include <system_error>

namespace mossbank {

namespace {

// The failure's text, when the body failed or threw.
std::optional<std::string> run_caught(const std::function<Status()>& body) {
  try {
    Status status = body();
    if (status) return std::nullopt;
    return std::move(status.text);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("a panic");
  }
}

}  // namespace

std::optional<std::thread> start_thread(std::string name, std::function<Status()> body,
                                        ThreadFailure failed) {
  try {
    // The name and the callback are copied: a thread that cannot start
    // still has them told.
    return std::thread([name, body = std::move(body), failed] {
      std::optional<std::string> failure = run_caught(body);
      if (failure && failed) failed(name, *failure);
    });
  } catch (const std::system_error&) {
    if (failed) failed(name, "no thread could be started");
    return std::nullopt;
  }
}

bool JobThreads::start(std::string name, std::function<void()> body) {
  MutexLock lock(mutex_);
  const uint64_t id = next_id_++;
  try {
    // The job's thread waits for this lock in ended(), so it is always in
    // running_ before it looks for itself there.
    running_.emplace(
        id, std::thread([this, id, name = std::move(name), body = std::move(body)]() mutable {
          {
            std::function<void()> job = std::move(body);
            std::optional<std::string> failure = run_caught([&] {
              job();
              return ok_status();
            });
            if (failure && failed_) failed_(name, *failure);
          }  // the job's captures go before it counts as ended
          ended(id);
        }));
  } catch (const std::system_error&) {
    return false;
  }
  ++unjoined_;
  return true;
}

void JobThreads::joined(size_t threads) {
  if (threads == 0) return;
  {
    MutexLock lock(mutex_);
    unjoined_ -= threads;
  }
  changed_.notify_all();
}

void JobThreads::ended(uint64_t id) {
  std::vector<std::thread> earlier;
  {
    MutexLock lock(mutex_);
    auto it = running_.find(id);
    if (it == running_.end()) return;  // join_all has taken it
    earlier.swap(ended_);
    ended_.push_back(std::move(it->second));
    running_.erase(it);
  }
  changed_.notify_all();
  // Each of these has done all but return: the joins are short.
  for (std::thread& t : earlier) t.join();
  joined(earlier.size());
}

void JobThreads::wait_for_room(size_t most) {
  MutexLock lock(mutex_);
  for (;;) {
    if (!ended_.empty()) {
      std::vector<std::thread> done;
      done.swap(ended_);
      lock.unlock();
      for (std::thread& t : done) t.join();  // short: each has all but returned
      lock.lock();
      unjoined_ -= done.size();
      changed_.notify_all();
      continue;
    }
    if (unjoined_ < most || unjoined_ == 0) return;
    if (unjoined_ > running_.size()) {
      // Ended jobs that other threads are joining: they go soon.
      lock.wait(changed_, [&]() REQUIRES(mutex_) {
        return !ended_.empty() || unjoined_ <= running_.size();
      });
    } else {
      const uint64_t oldest = running_.begin()->first;
      lock.wait(changed_, [&]() REQUIRES(mutex_) {
        return running_.empty() || running_.begin()->first != oldest;
      });
    }
  }
}

void JobThreads::join_all() {
  for (;;) {
    std::vector<std::thread> taken;
    {
      MutexLock lock(mutex_);
      taken.swap(ended_);
      for (auto& [id, thread] : running_) taken.push_back(std::move(thread));
      running_.clear();
    }
    changed_.notify_all();
    if (taken.empty()) return;
    for (std::thread& t : taken) t.join();
    joined(taken.size());
  }
}

size_t JobThreads::unjoined() const {
  MutexLock lock(mutex_);
  return unjoined_;
}

}  // namespace mossbank
