/*
 * Implements the LineStore ring and the Buffer helpers built on it. LineStore maps logical rows to
 * ring slots through head_, so pushing into a full ring overwrites the oldest slot and advances
 * head_ without moving other lines, while middle edits (insert, remove, rotate, shift) move
 * pointers one slot at a time. Lines that leave the ring go through recycle into a capped pool
 * that make_line draws from, and fit_scrolled trades cell storage between lines using size-classed
 * spare vectors. The Buffer functions size the ring from target_capacity, fill gaps with blanks in
 * line_for_write, and keep one flag byte per column for tab stops.
 */
#include "terminal/buffer.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <algorithm>
#include <string>

#include "base/fatal.h"

namespace mossbank::term {

namespace {

// Lines kept for reuse; beyond this, lines that leave are freed.
constexpr size_t kPoolLimit = 256;
// Fitted cell vectors kept for reuse, per size class and in all.
constexpr size_t kFittedPerClass = 128;
constexpr size_t kFittedCellLimit = 256 * 1024;
// Lengths are rounded up to a multiple of this, so a 13-cell line gets capacity 16 and size class
// 1.
constexpr size_t kFitGranule = 8;

// Every range or state check below ends the program through this instead of returning an error.
[[noreturn]] void fault(const char* what) { fatal(std::string("terminal: ") + what); }

}  // namespace

LineStore::LineStore(size_t capacity) : slots_(capacity), capacity_(capacity) {}

// Takes the most recently pooled line when the pool has one and allocates otherwise; both paths go
// through line_reset with the same arguments.
std::unique_ptr<Line> LineStore::make_line(uint32_t width, const Pen& pen, bool wrapped) {
  std::unique_ptr<Line> line;
  if (!pool_.empty()) {
    line = std::move(pool_.back());
    pool_.pop_back();
  } else {
    line = std::make_unique<Line>();
  }
  line_reset(*line, width, pen, wrapped);
  return line;
}

void LineStore::stash_fitted(CellRow&& cells) {
  size_t cap = cells.capacity();
  // Only non-empty capacities that are exact multiples of the granule fit a class, so capacity 13
  // is not kept; capacity 24 goes to class 24 / 8 - 1 = 2.
  if (cap == 0 || cap % kFitGranule != 0) return;
  size_t cls = cap / kFitGranule - 1;
  // A refused vector stays in `cells`, for the caller to keep or free.
  if (fitted_cells_ + cap > kFittedCellLimit) return;
  if (fitted_.size() <= cls) fitted_.resize(cls + 1);
  if (fitted_[cls].size() >= kFittedPerClass) return;
  cells.clear();
  fitted_[cls].push_back(std::move(cells));
  fitted_cells_ += cap;
  // Puts the moved-from argument back into a known empty state.
  cells = {};
}

void LineStore::recycle(std::unique_ptr<Line> line) {
  // A null line, or any line once the pool holds kPoolLimit, is freed here when the unique_ptr
  // goes out of scope.
  if (!line || pool_.size() >= kPoolLimit) return;
  // Fitted storage (a scroll-back line's) is kept for the next line that
  // scrolls into scroll-back; wide storage stays with the line.
  if (line->cells.capacity() < line->width) stash_fitted(std::move(line->cells));
  pool_.push_back(std::move(line));
}

void LineStore::fit_scrolled(Line& scrolled, Line& fresh) {
  const size_t n = scrolled.cells.size();
  // Rounds the length up to the granule: 13 cells give want 16, and 0 cells give 0.
  const size_t want = (n + kFitGranule - 1) / kFitGranule * kFitGranule;
  const size_t cap = scrolled.cells.capacity();
  // The blank is still unwritten, has less storage than its width, and the scrolled line has more,
  // so a swap gives the blank room without allocating.
  const bool fresh_needs =
      fresh.cells.empty() && fresh.cells.capacity() < fresh.width && cap > fresh.cells.capacity();
  // Already fitted (capacity at most the rounded length) and nothing to hand over, so the storage
  // is kept as it is.
  if (cap <= want && !fresh_needs) return;
  CellRow fitted;
  if (want > 0) {
    size_t cls = want / kFitGranule - 1;
    // Reuses a stashed vector of exactly this class and takes its cells off the running total;
    // otherwise a new one is reserved.
    if (cls < fitted_.size() && !fitted_[cls].empty()) {
      fitted = std::move(fitted_[cls].back());
      fitted_[cls].pop_back();
      fitted_cells_ -= fitted.capacity();
    } else {
      fitted.reserve(want);
    }
    fitted.assign(scrolled.cells.begin(), scrolled.cells.end());
  }
  if (fresh_needs) {
    // After the clear and swap, fresh holds the scrolled line's wide storage and scrolled.cells
    // holds fresh's old small storage, which is what gets stashed next.
    scrolled.cells.clear();
    std::swap(fresh.cells, scrolled.cells);
  }
  stash_fitted(std::move(scrolled.cells));
  // With want 0 the scrolled line ends with an empty vector and no storage.
  scrolled.cells = std::move(fitted);
}

void LineStore::store(size_t i, std::unique_ptr<Line> line) {
  if (i >= count_) fault("line slot out of range");
  recycle(std::exchange(slots_[slot(i)], std::move(line)));
}

void LineStore::push(std::unique_ptr<Line> line) {
  // With no capacity, every pushed line is recycled at once.
  if (capacity_ == 0) return recycle(std::move(line));
  if (count_ < capacity_) {
    slots_[slot(count_)] = std::move(line);
    ++count_;
    return;
  }
  // When full, the oldest slot (head_) takes the new line and head_ advances. The new line becomes
  // logical row count - 1, and every other row's index drops by one.
  recycle(std::exchange(slots_[head_], std::move(line)));
  head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
}

void LineStore::insert(size_t i, std::unique_ptr<Line> line) {
  if (i > count_) fault("line slot out of range");
  if (full()) {
    // Inserting at 0 into a full ring would make the line the oldest, which drop_oldest would then
    // remove, so it is recycled instead.
    if (i == 0) return recycle(std::move(line));
    drop_oldest(1);
    --i;
  }
  ++count_;
  // count_ is raised first so that slot(count_ - 1) addresses the free tail slot.
  for (size_t k = count_ - 1; k > i; --k) slots_[slot(k)] = std::move(slots_[slot(k - 1)]);
  slots_[slot(i)] = std::move(line);
}

std::unique_ptr<Line> LineStore::remove(size_t i) {
  if (i >= count_) fault("line slot out of range");
  std::unique_ptr<Line> line = std::move(slots_[slot(i)]);
  // Leaves the old last slot moved-from (null) before count_ shrinks.
  for (size_t k = i; k + 1 < count_; ++k) slots_[slot(k)] = std::move(slots_[slot(k + 1)]);
  --count_;
  return line;
}

void LineStore::drop_oldest(size_t n) {
  n = std::min(n, count_);
  for (size_t k = 0; k < n; ++k) {
    recycle(std::move(slots_[head_]));
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
  }
  count_ -= n;
  // head_ returns to 0 when the ring is empty, so slot(i) equals i again.
  if (count_ == 0) head_ = 0;
}

void LineStore::truncate(size_t n) {
  while (count_ > n) {
    --count_;
    recycle(std::move(slots_[slot(count_)]));
  }
}

void LineStore::set_capacity(size_t capacity) {
  if (capacity < count_) fault("line store capacity below its count");
  std::vector<std::unique_ptr<Line>> slots(capacity);
  // Copies in logical order, so row i lands in slot i and head_ can become 0.
  for (size_t i = 0; i < count_; ++i) slots[i] = std::move(slots_[slot(i)]);
  slots_ = std::move(slots);
  head_ = 0;
  capacity_ = capacity;
}

void LineStore::rotate_up(size_t from, size_t to) {
  if (to >= count_ || from > to) fault("line slot out of range");
  std::unique_ptr<Line> first = std::move(slots_[slot(from)]);
  for (size_t k = from; k < to; ++k) slots_[slot(k)] = std::move(slots_[slot(k + 1)]);
  slots_[slot(to)] = std::move(first);
}

void LineStore::rotate_down(size_t from, size_t to) {
  if (to >= count_ || from > to) fault("line slot out of range");
  std::unique_ptr<Line> last = std::move(slots_[slot(to)]);
  for (size_t k = to; k > from; --k) slots_[slot(k)] = std::move(slots_[slot(k - 1)]);
  slots_[slot(from)] = std::move(last);
}

void LineStore::shift_up(size_t from, size_t to, size_t k) {
  if (to >= count_ || from > to) fault("line slot out of range");
  // k is clamped to the range height, so shifting by more than that clears the whole range.
  k = std::min(k, to - from + 1);
  if (k == 0) return;
  // For example, with from 2, to 5 and k 2, rows 2 and 3 are recycled, rows 4 and 5 move to 2 and
  // 3, and slots 4 and 5 are left null.
  for (size_t i = from; i < from + k; ++i) recycle(std::move(slots_[slot(i)]));
  for (size_t i = from; i + k <= to; ++i) slots_[slot(i)] = std::move(slots_[slot(i + k)]);
}

void LineStore::shift_down(size_t from, size_t to, size_t k) {
  if (to >= count_ || from > to) fault("line slot out of range");
  k = std::min(k, to - from + 1);
  if (k == 0) return;
  for (size_t i = to + 1 - k; i <= to; ++i) recycle(std::move(slots_[slot(i)]));
  // Runs downward from `to`, so each source row is read before it is overwritten; since from + k
  // is at least 1, i cannot wrap below zero.
  for (size_t i = to; i >= from + k; --i) slots_[slot(i)] = std::move(slots_[slot(i - k)]);
}

void reset_tab_stops(Buffer& b, bool keep, uint32_t width) {
  if (b.cols == 0) fault("tab stops asked of a buffer with no columns");
  uint32_t start = 0;
  if (!keep) {
    b.tab_stops.assign(b.cols, 0);
  } else {
    // With keep, stops repeat from the stop at width, or else from the last stop before width (0
    // if there is none). For example, with stops 0, 8, 16, width 20 and 40 columns, the search
    // finds 16 and sets 16, 24 and 32.
    if (width < b.tab_stops.size() && b.tab_stops[width]) {
      start = width;
    } else {
      for (size_t c = std::min<size_t>(width, b.tab_stops.size()); c-- > 0;)
        if (b.tab_stops[c]) {
          start = static_cast<uint32_t>(c);
          break;
        }
    }
    // Only grows, so stops already past cols are kept.
    if (b.tab_stops.size() < b.cols) b.tab_stops.resize(b.cols, 0);
  }
  for (uint32_t c = start; c < b.cols; c += kTabWidth) b.tab_stops[c] = 1;
}

uint32_t next_tab_stop(const Buffer& b) {
  for (uint32_t c = b.cursor_col + 1; c < b.cols; ++c)
    if (c < b.tab_stops.size() && b.tab_stops[c]) return c;
  // With no later stop, the cursor goes to the last column.
  return b.cols - 1;
}

uint32_t previous_tab_stop(const Buffer& b) {
  uint32_t c = std::min(b.cursor_col, b.cols);
  while (c-- > 0)
    if (c < b.tab_stops.size() && b.tab_stops[c]) return std::min(c, b.cols - 1);
  return 0;
}

void set_tab_stop(Buffer& b) {
  // Grows the table as needed, so a stop can be set at any cursor column, including cols during a
  // pending wrap.
  if (b.tab_stops.size() <= b.cursor_col) b.tab_stops.resize(size_t{b.cursor_col} + 1, 0);
  b.tab_stops[b.cursor_col] = 1;
}

Buffer buffer_new(bool primary, uint32_t cols, uint32_t rows) {
  Buffer b;
  b.has_scroll_back = primary;
  b.cols = cols;
  b.rows = rows;
  // Screen rows plus the scroll-back limit for the primary buffer, and screen rows only for the
  // alternate.
  b.lines = LineStore(b.target_capacity());
  b.region_top = 0;
  b.region_bottom = rows - 1;
  reset_tab_stops(b, false, cols);
  return b;
}

void reset_buffer(Buffer& b) {
  // truncate runs before set_capacity, so the store is empty when its capacity changes and its
  // lines have gone back to the pool.
  b.lines.truncate(0);
  b.lines.set_capacity(b.target_capacity());
  b.cursor_row = 0;
  b.cursor_col = 0;
  b.scroll_back = 0;
  b.uniform_scroll_back = 0;
  b.region_top = 0;
  b.region_bottom = b.rows - 1;
  reset_tab_stops(b, false, b.cols);
}

void buffer_fill_blank(Buffer& b, const Pen& pen) {
  // Only fills an empty buffer, so a buffer with content keeps it.
  if (b.lines.count() != 0) return;
  for (uint32_t r = 0; r < b.rows; ++r) b.lines.push(b.lines.make_line(b.cols, pen, false));
}

Line* buffer_get_line(Buffer& b, size_t i) {
  return i < b.lines.count() ? b.lines.get(i) : nullptr;
}

const Line* buffer_get_line(const Buffer& b, size_t i) {
  return i < b.lines.count() ? b.lines.get(i) : nullptr;
}

Line& line_for_write(Buffer& b, size_t i) {
  // Rows beyond capacity fault; rows at or past count are appended as default-pen blanks until row
  // i exists.
  if (i >= b.lines.capacity()) fault("line slot out of range");
  while (b.lines.count() <= i) b.lines.push(b.lines.make_line(b.cols, Pen{}, false));
  // A slot can be null after remove, take or a shift, and such a slot gets a blank here.
  if (Line* line = b.lines.get(i)) return *line;
  b.lines.store(i, b.lines.make_line(b.cols, Pen{}, false));
  Line* line = b.lines.get(i);
  if (!line) fault("a line set just now");
  return *line;
}

const Line& line_or_empty(const Buffer& b, size_t i) {
  // One shared static line answers every missing row, so distinct missing rows return the same
  // address.
  static const Line empty;
  const Line* line = buffer_get_line(b, i);
  return line ? *line : empty;
}

}  // namespace mossbank::term
