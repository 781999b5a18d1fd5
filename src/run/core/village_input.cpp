/*
 * Hands the village's typing to one thread that writes each queued piece to its agent input in
 * order, so callers return at once. write starts that thread on first use and queues pieces under
 * the lock. loop takes one piece at a time and writes it with the lock released. The destructor
 * sets stop_, empties the queue and writes a byte to the cancel pipe, whose read end each write is
 * given.
 */
#include "run/core/village_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "run/core/pty_agent.h"

namespace mossbank::run {

VillageInputWriter::VillageInputWriter(ThreadFailure failed) : failed_(std::move(failed)) {
  int fds[2];
  if (::pipe(fds) != 0) return;  // then a write in progress is waited for at the end
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  cancel_read_ = UniqueFd(fds[0]);
  cancel_write_ = UniqueFd(fds[1]);
}

VillageInputWriter::~VillageInputWriter() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
    pending_.clear();
    pending_bytes_ = 0;
  }
  changed_.notify_all();
  if (cancel_write_) {
    const char byte = 0;
    ssize_t ignored = ::write(cancel_write_.get(), &byte, 1);
    (void)ignored;
  }
  if (thread_) thread_->join();
}

bool VillageInputWriter::write(std::shared_ptr<AgentInput> input, std::string bytes) {
  if (!input || bytes.empty()) return true;
  std::call_once(start_once_, [this] {
    thread_ = start_thread(
        "village's typing",
        [this] {
          loop();
          return ok_status();
        },
        [this](std::string_view name, std::string_view why) {
          {
            MutexLock gone(mutex_);
            stop_ = true;
          }
          changed_.notify_all();
          if (failed_) failed_(name, why);
        });
  });
  if (!thread_) return false;
  MutexLock lock(mutex_);
  if (stop_) return true;
  // A piece that would pass the bound is dropped whole: with 16 MiB less one byte queued, even a
  // 2-byte piece is refused.
  if (pending_bytes_ + bytes.size() > kMaxPendingInput) return true;
  pending_bytes_ += bytes.size();
  pending_.push_back(Piece{std::move(input), std::move(bytes)});
  changed_.notify_all();
  return true;
}

void VillageInputWriter::drain() {
  MutexLock lock(mutex_);
  lock.wait(changed_,
            [this]() REQUIRES(mutex_) { return stop_ || (pending_.empty() && !writing_); });
}

void VillageInputWriter::loop() {
  MutexLock lock(mutex_);
  for (;;) {
    lock.wait(changed_, [this]() REQUIRES(mutex_) { return stop_ || !pending_.empty(); });
    if (stop_) return;
    Piece piece = std::move(pending_.front());
    pending_.pop_front();
    pending_bytes_ -= piece.bytes.size();
    writing_ = true;
    // The lock is released during the write, so write, drain and the destructor are not held up by
    // a stalled agent; writing_ keeps drain waiting meanwhile.
    lock.unlock();
    piece.input->write(piece.bytes, cancel_read_ ? cancel_read_.get() : -1);
    piece = Piece{};
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace mossbank::run
