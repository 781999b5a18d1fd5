/*
 * Keeps the byte budget. A root reserves bytes against its limit with a compare-and-swap loop. A
 * share first charges its parent chain, then counts the bytes itself, and its destructor gives
 * back what it still holds. Also gives a memory bound for parsing JSON text.
 */
#include "daemon/byte_budget.h"

#include <cstdint>

namespace mossbank {

ByteBudget::ByteBudget(size_t limit) : parent_(nullptr), limit_(limit), root_(true) {}

ByteBudget::ByteBudget(ByteBudget* parent) : parent_(parent), limit_(SIZE_MAX), root_(false) {}

ByteBudget::~ByteBudget() {
  if (parent_ != nullptr) parent_->release(held());
}

bool ByteBudget::charge(size_t bytes) {
  size_t now;
  if (root_) {
    size_t before = held_.load(std::memory_order_relaxed);
    do {
      // Comparing against limit_ - before, rather than adding, keeps a huge `bytes` from wrapping
      // the sum past the limit.
      if (bytes > limit_ - before) return false;
      now = before + bytes;
    } while (!held_.compare_exchange_weak(before, now, std::memory_order_relaxed));
  } else {
    // The parent is charged before this share counts anything, so a refusal anywhere up the chain
    // leaves this share unchanged.
    if (parent_ != nullptr && !parent_->charge(bytes)) return false;
    now = held_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  }
  size_t peak = peak_.load(std::memory_order_relaxed);
  while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
  return true;
}

void ByteBudget::release(size_t bytes) {
  held_.fetch_sub(bytes, std::memory_order_relaxed);
  if (parent_ != nullptr) parent_->release(bytes);
}

size_t json_memory_bound(std::string_view text) {
  size_t values = 1;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{' || c == ',' || c == ':') {
      ++values;
    }
  }
  // For "[0,0]", the '[' and two ',' make values 3, giving 8*5 + 96*3 = 328.
  return 8 * text.size() + 96 * values;
}

}  // namespace mossbank
