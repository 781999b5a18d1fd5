#include "terminal/repeat.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/line.h"
#include "terminal/printing.h"
#include "terminal/utf8.h"

namespace mossbank::term {

namespace {

// Copies of one repetition, printed back to back a batch at a time: the
// printer gives the same terminal however a run of characters is cut, and
// the same through print_run (as UTF-8, whose ASCII path is the fast one)
// as through print_chars, for characters that are not controls.
class Copies {
 public:
  Copies(Terminal& t, std::vector<uint32_t> unit) : t_(t), unit_(std::move(unit)) {
    as_text_ = std::all_of(unit_.begin(), unit_.end(), [](uint32_t cp) {
      const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
      const bool scalar = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
      return !control && scalar;
    });
    if (as_text_)
      for (uint32_t cp : unit_) append_utf8(text_unit_, cp);
  }

  void print(uint32_t n) {
    while (n > 0) {
      const uint32_t k = std::min(n, kBatch);
      if (as_text_) {
        while (text_.size() < size_t{k} * text_unit_.size()) text_ += text_unit_;
        const auto* p = reinterpret_cast<const uint8_t*>(text_.data());
        print_run(t_, p, p + size_t{k} * text_unit_.size());
      } else {
        while (cps_.size() < size_t{k} * unit_.size())
          cps_.insert(cps_.end(), unit_.begin(), unit_.end());
        print_chars(t_, cps_.data(), size_t{k} * unit_.size());
      }
      t_.printed += uint64_t{k} * unit_.size();
      n -= k;
    }
  }

 private:
  static constexpr uint32_t kBatch = kMaxTerminalSide;  // a row's worth at most
  Terminal& t_;
  std::vector<uint32_t> unit_;
  bool as_text_ = false;
  std::string text_unit_;
  std::string text_;
  std::vector<uint32_t> cps_;
};

// Without auto-wrap, or when every code point joins the character before
// the cursor, a repetition changes nothing but the cursor's row, the cursor
// column and the print state. One that leaves all three as they were has
// reached a fixed point: so does every later one. The cursor moves right at
// most a row's width, and a cell's text grows to its cap, before that.
void repeat_in_row(Terminal& t, Copies& copies, uint32_t n) {
  Buffer& b = t.active();
  Line before;
  bool moved = true;
  for (; n > 0; --n) {
    const uint32_t col = b.cursor_col, row = b.cursor_row, ps = t.print_state;
    const bool check = !moved;
    if (check) before = screen_line(b, row);
    copies.print(1);
    moved = b.cursor_col != col || b.cursor_row != row || t.print_state != ps;
    if (check && !moved && same_content(before, screen_line(b, row))) return;
  }
}

// The cursor is on the region's bottom row, which a scroll has just made and
// q repetitions have filled; n are left. Every q more wrap the bottom row,
// which becomes `done` (its rest blanked), and fill a new one the same way,
// so what scrolls up are copies of `done`. The region (and the scroll-back
// when the region starts at the top) shows only its last `window` rows:
// copies pushed past that are lost, and pushing a copy onto copies changes
// nothing. Returns how many of the n leave the very same terminal.
uint32_t worth_printing(Terminal& t, const Line& bottom_row, uint32_t n, uint32_t q) {
  Buffer& b = t.active();
  const uint32_t last = n % q;
  const uint32_t keep = last > 0 ? 1 : 0;  // the last row must still start on a new row
  const uint32_t finished = n / q + keep;  // rows the n wrap, the bottom one first
  if (finished <= keep) return n;
  const size_t bottom = b.screen_index(b.region_bottom);
  size_t first, window;
  if (b.region_top == 0) {
    first = 0;
    window = b.lines.capacity() - (b.lines.count() - 1 - bottom);  // rows below stay below
  } else {
    first = b.screen_index(b.region_top);
    window = size_t{b.region_bottom} - b.region_top + 1;
  }
  Line done = bottom_row;
  fill_blanks(done, b.cursor_col, b.cols, t.pen);
  // Copies of `done` already above the bottom row, up to what the window shows.
  size_t alike = 0;
  for (size_t i = bottom; i > first && alike < window - 1;) {
    const Line* line = b.lines.get(--i);
    if (!line || !same_content(*line, done)) break;
    if (i < b.scroll_back) {
      // The newest scroll-back line: those known alike to it are copies too.
      alike += std::max<size_t>(b.uniform_scroll_back, 1);
      break;
    }
    ++alike;
  }
  const size_t needed = std::max<size_t>(keep, window - 1 - std::min(alike, window - 1));
  if (needed >= finished) return n;
  return n - static_cast<uint32_t>(finished - needed) * q;
}

// With auto-wrap each repetition takes w columns and q = cols / w fill a
// row: the rest of the cursor's row, then rows below it down to the region's
// bottom, then new rows as the region scrolls. A cursor below the region
// stops on the last row, which every further row overwrites in place.
void repeat_wrapping(Terminal& t, Copies& copies, uint32_t w, uint32_t n) {
  Buffer& b = t.active();
  const uint32_t q = b.cols / w;
  uint32_t x = b.cursor_col;
  if ((t.print_state & kPrintedLastColumn) && x + 1 == b.cols) x = b.cols;
  const uint32_t room = x + w <= b.cols ? (b.cols - x) / w : 0;
  uint32_t k = std::min(n, room);
  copies.print(k);
  n -= k;
  std::optional<Line> in_place;  // the last row as the previous row written over it left it
  while (n > 0) {
    // The next repetition wraps first.
    const uint32_t row = b.cursor_row;
    const bool scrolls = row == b.region_bottom;
    const bool stays = !scrolls && row + 1 >= b.rows;
    k = std::min(n, q);
    copies.print(k);
    n -= k;
    if (n == 0) return;
    const Line& line = screen_line(b, b.cursor_row);
    if (scrolls) return copies.print(worth_printing(t, line, n, q));
    if (stays) {
      // Two rows in place that end alike: every further row ends so too.
      if (in_place && same_content(*in_place, line)) return copies.print(n % q);
      in_place = line;
    }
  }
}

}  // namespace

// The character ends before the cursor, or under it when it filled the last
// column without auto-wrap.
std::vector<uint32_t> repeated_text(const Terminal& t) {
  std::vector<uint32_t> cps;
  if (t.print_state == 0) return cps;
  const Buffer& b = t.active();
  const uint32_t w = (t.print_state >> 1) & 3;
  const uint32_t after = b.cursor_col + ((t.print_state & kPrintedLastColumn) ? 1 : 0);
  if (after < w) return cps;
  const uint32_t col = after - w;
  const Line* line = buffer_get_line(b, b.screen_index(b.cursor_row));
  if (!line || col >= line->cells.size()) return cps;
  const Cell cell = line->cells[col];
  if (cell.has_text()) {
    if (auto text = line->text.find(col)) {
      const auto* p = reinterpret_cast<const uint8_t*>(text->data());
      const uint8_t* end = p + text->size();
      while (p < end) {
        uint32_t cp = decode_utf8(p, end);
        if (cp == kIncomplete) break;
        cps.push_back(cp);
      }
    }
  } else if (cell.code_point() != 0) {
    cps.push_back(cell.code_point());
  }
  return cps;
}

void repeat_last(Terminal& t, uint32_t n) {
  std::vector<uint32_t> unit = repeated_text(t);
  if (unit.empty()) return;
  n = std::min(n, kMaxRepeat);
  const uint32_t w = print_width(t, unit[0]);
  const bool marks_follow = std::all_of(unit.begin() + 1, unit.end(),
                                        [&](uint32_t cp) { return print_width(t, cp) == 0; });
  const bool in_row = !t.modes.auto_wrap || (w == 0 && marks_follow);
  Copies copies(t, std::move(unit));
  if (in_row) return repeat_in_row(t, copies, n);
  // A cell's text is one character and the marks that joined it.
  if (w == 0 || !marks_follow) return copies.print(n);
  repeat_wrapping(t, copies, w, n);
}

}  // namespace mossbank::term
