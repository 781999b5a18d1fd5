// The serve loop's pieces that tests reach: cutting input into lines, the
// bounds on threads and the budget that messages in flight share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/byte_budget.h"

namespace mossbank::mcp {

inline constexpr size_t kReadSize = 64 * 1024;
// Message workers running at once, the new one included.
inline constexpr size_t kMaxWorkers = 16;
// Batch elements handled at once.
inline constexpr size_t kBatchChunk = 16;

// What the messages in flight hold together, whatever the daemon sends:
// the daemon's answers to them (read, decoded, and parsed) stay charged
// until each message's answer has been written, and a call the budget
// cannot hold is answered as when the village is off.
inline constexpr size_t kAnswerBudget = 64u << 20;
// A batch runs its elements on its own thread and on helper threads, each of
// which takes kHelperBytes of the same budget (its stack and the allocator's
// room it works in) and one of kBatchHelpers; without one to spare the batch
// goes on with the threads it has, never waiting for more.
inline constexpr size_t kBatchHelpers = 16;
inline constexpr size_t kHelperBytes = 1u << 20;

class ServeBudget {
 public:
  explicit ServeBudget(size_t answer_bytes = kAnswerBudget, size_t batch_helpers = kBatchHelpers);

  ByteBudget& bytes() { return bytes_; }
  // A helper thread for a batch, when the budget can spare one.
  bool take_helper();
  void give_back_helper();
  // The most helper threads at once so far.
  size_t helpers_peak() const { return helpers_.peak(); }

 private:
  ByteBudget bytes_;
  ByteBudget helpers_;  // counted in threads
};

// Cuts a byte stream into lines at "\n", "\r\n" or a lone "\r". A "\r" that
// ends what has arrived waits for the next bytes (it may be half of
// "\r\n"). A line may span any number of feeds; bytes are looked at once.
class LineCutter {
 public:
  // Appends `bytes` and returns the lines completed, without terminators.
  // With `end` set, whatever remains is one more line (when not empty).
  std::vector<std::string> feed(std::string_view bytes, bool end);

 private:
  std::string pending_;
  size_t scanned_ = 0;  // bytes of pending_ already searched for a terminator
};

}  // namespace mossbank::mcp
