// A budget of bytes that answers in flight draw on together.
//
// A root budget has a limit. A share draws on a parent (the root or another
// share), holds what it drew and gives all of it back when it ends, so a
// share per job (one message, one exchange) returns its bytes on every path.
// charge() is all or nothing: when the root cannot spare the bytes it is
// false and nothing is taken anywhere on the way up. A share without a
// parent only counts. Safe to use from several threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace mossbank {

class ByteBudget {
 public:
  // A root budget of `limit` bytes.
  explicit ByteBudget(size_t limit);
  // A share of `parent`; with nullptr, a share without bound.
  explicit ByteBudget(ByteBudget* parent);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;
  // Gives back to the parent what the share still holds.
  ~ByteBudget();

  // Takes `bytes`; false, taking nothing, when the root would pass its limit.
  [[nodiscard]] bool charge(size_t bytes);
  // Gives back `bytes` of what this share holds.
  void release(size_t bytes);

  size_t held() const { return held_.load(std::memory_order_relaxed); }
  // The most held at once so far.
  size_t peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  ByteBudget* const parent_;
  const size_t limit_;  // for a root; a share's bound is its root's
  const bool root_;
  std::atomic<size_t> held_{0};
  std::atomic<size_t> peak_{0};
};

// Bytes that making an answer's JSON value from `text` may hold at its
// height: the values and the parser's buffers, or a text that does not parse
// kept as a string instead (each bad byte three bytes of U+FFFD, and the
// string's growth). Eight bytes for each byte of text (a key is held twice
// over, besides the parser's two buffers) and 96 for each value (its slot,
// its container's spare room, a string's own record), the values counted
// from the separators outside strings.
size_t json_memory_bound(std::string_view text);

}  // namespace mossbank
