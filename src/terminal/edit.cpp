/*
 * Implements cursor movement, erasing, insert and delete, scrolling and line feed on the
 * terminal's active buffer. Screen rows are turned into store indices with screen_index, and the
 * work on each row's cells is passed to the line functions. Most entry points first refresh the
 * erase pen from the current background and clamp the cursor, so the steps after them can index
 * rows and columns directly. Shifts inside the scroll region go through shift_rows. A scroll whose
 * region starts at row 0 goes through scroll_up, which moves the top row into scroll-back. The
 * saved cursor row counts from the oldest stored line, so it follows its content as lines scroll.
 */
#include "terminal/edit.h"

#include <algorithm>

namespace mossbank::term {

namespace {

// Blanks one screen row in the erase pen and skips rows that buffer_get_line does not return.
// Clearing wrapped means the row no longer continues the row above it.
void erase_whole_row(Terminal& t, uint32_t row, bool selective) {
  Buffer& b = t.active();
  Line* line = buffer_get_line(b, b.screen_index(row));
  if (!line) return;
  erase_line_cells(*line, t.erase_pen, selective);
  line->wrapped = false;
}

bool in_region(const Buffer& b) {
  // Both ends of the region are inclusive.
  return b.cursor_row >= b.region_top && b.cursor_row <= b.region_bottom;
}

// Rows [top, bottom] of the screen lose k rows at one end and get k blank
// rows at the other.
void shift_rows(Terminal& t, uint32_t top, uint32_t bottom, uint32_t k, bool up, const Pen& pen) {
  Buffer& b = t.active();
  // An inverted range, or one that reaches below the screen, does nothing, so screen_index is only
  // asked for visible rows.
  if (top > bottom || bottom >= b.rows) return;
  const size_t from = b.screen_index(top), to = b.screen_index(bottom);
  line_for_write(b, to);
  // k is capped at the height of the range. For example, top 2, bottom 5 and k 10 give k 4, so
  // every row is shifted out and all four are blanked.
  k = std::min(k, bottom - top + 1);
  if (up) {
    b.lines.shift_up(from, to, k);
    // After an upward shift the last k indices are refilled. With from 10, to 14 and k 2, these
    // are 13 and 14.
    for (size_t i = to + 1 - k; i <= to; ++i)
      b.lines.store(i, b.lines.make_line(b.cols, pen, false));
  } else {
    b.lines.shift_down(from, to, k);
    // A downward shift leaves the first k indices, from through from+k-1, to be refilled.
    for (size_t i = from; i < from + k; ++i)
      b.lines.store(i, b.lines.make_line(b.cols, pen, false));
  }
}

// IL and DL: the rows from the cursor to the region's bottom, only when the
// cursor is inside the region.
void shift_rows_from_cursor(Terminal& t, uint32_t n, bool up) {
  update_erase_pen(t);
  clamp_cursor(t, false);
  Buffer& b = t.active();
  // Outside the region IL and DL change nothing, not even the cursor column.
  if (!in_region(b)) return;
  // n is first capped at the screen height, and shift_rows caps it again at the rows from the
  // cursor to the region bottom.
  shift_rows(t, b.cursor_row, b.region_bottom, std::min(n, b.rows), up, t.erase_pen);
  b.cursor_col = 0;
}

// SL, SR, DECIC and DECDC: columns of every row of the region.
void shift_columns(Terminal& t, uint32_t col, uint32_t n, bool insert) {
  update_erase_pen(t);
  Buffer& b = t.active();
  // The cursor row must be in the region, even though the loop edits every row of the region.
  if (!in_region(b)) return;
  // The r < b.rows test stops the loop if region_bottom lies below the screen.
  for (uint32_t r = b.region_top; r <= b.region_bottom && r < b.rows; ++r) {
    Line& line = screen_line(b, r);
    if (insert) {
      insert_blank_cells(line, col, n, t.erase_pen);
    } else {
      delete_cells(line, col, n, t.erase_pen);
    }
    line.wrapped = false;
  }
}

}  // namespace

// ---- Cursor -------------------------------------------------------------------

void clamp_cursor(Terminal& t, bool allow_pending) {
  Buffer& b = t.active();
  // allow_pending lets the column equal cols, the pending-wrap position past the last cell.
  // Otherwise the column is held at cols-1.
  b.cursor_col = std::min(b.cursor_col, allow_pending ? b.cols : b.cols - 1);
  // In origin mode the row is kept inside the region. The max handles a region whose bottom is
  // above its top, where the row becomes region_top.
  if (t.modes.origin) {
    b.cursor_row =
        std::min(std::max(b.cursor_row, b.region_top), std::max(b.region_top, b.region_bottom));
  } else {
    b.cursor_row = std::min(b.cursor_row, b.rows - 1);
  }
}

// Positions are computed in 64 bits so that no parameter can overflow them.
void set_cursor_position(Terminal& t, int64_t col, int64_t row) {
  Buffer& b = t.active();
  // Clamping in 64 bits before the cast keeps negative or huge values from wrapping. For example,
  // col -3 becomes 0, and col 5000 on 80 columns becomes 80, which clamp_cursor then lowers to 79.
  b.cursor_col = static_cast<uint32_t>(std::clamp<int64_t>(col, 0, b.cols));
  b.cursor_row = static_cast<uint32_t>(std::clamp<int64_t>(row, 0, b.rows));
  clamp_cursor(t, false);
}

void cursor_up(Terminal& t, uint32_t n) {
  clamp_cursor(t, false);
  Buffer& b = t.active();
  int64_t row = int64_t{b.cursor_row} - n;
  // Starting at or below region_top, the move stops there. For example, row 7 with top 5 and n 10
  // gives -3, which is raised to 5. Starting above the region, only the clamping limits the move.
  if (b.cursor_row >= b.region_top) row = std::max<int64_t>(row, b.region_top);
  set_cursor_position(t, b.cursor_col, row);
}

void cursor_down(Terminal& t, uint32_t n) {
  clamp_cursor(t, false);
  Buffer& b = t.active();
  int64_t row = int64_t{b.cursor_row} + n;
  // Starting at or above region_bottom, the move stops there. For example, row 3 with bottom 20
  // and n 50 gives 20.
  if (b.cursor_row <= b.region_bottom) row = std::min<int64_t>(row, b.region_bottom);
  set_cursor_position(t, b.cursor_col, row);
}

void cursor_right(Terminal& t, int64_t n) {
  clamp_cursor(t, false);
  Buffer& b = t.active();
  // n may be negative, which moves the cursor left. set_cursor_position keeps the result between 0
  // and cols-1.
  set_cursor_position(t, int64_t{b.cursor_col} + n, b.cursor_row);
}

void save_cursor(Terminal& t) {
  Buffer& b = t.active();
  // The row is stored as a store index, screen row plus scroll_back. For example, row 3 with 100
  // scroll-back lines saves 103.
  b.saved.row = int64_t{b.cursor_row} + b.scroll_back;
  b.saved.col = b.cursor_col;
  b.saved.fg = t.pen.fg;
  b.saved.bg = t.pen.bg;
  b.saved.charset = t.active_charset;
}

void restore_cursor(Terminal& t) {
  Buffer& b = t.active();
  b.cursor_col = b.saved.col;
  // Subtracting the current scroll_back maps the saved row back onto the screen. A row that has
  // since scrolled above the screen gives a negative value, which is pinned to 0.
  int64_t row = b.saved.row - int64_t{b.scroll_back};
  b.cursor_row = row < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(row, UINT32_MAX));
  t.pen.fg = b.saved.fg;
  t.pen.bg = b.saved.bg;
  t.active_charset = static_cast<int8_t>(b.saved.charset);
  clamp_cursor(t, false);
}

// ---- Erasing ------------------------------------------------------------------

void update_erase_pen(Terminal& t) { t.erase_pen = Pen{0, 0, 0, t.pen.bg & kColourMask}; }

void erase_in_display(Terminal& t, int32_t mode, bool selective) {
  update_erase_pen(t);
  // The pending column cols is allowed here, so the ranges handed to fill_cells may be empty or
  // clipped.
  clamp_cursor(t, true);
  Buffer& b = t.active();
  const uint32_t row = b.cursor_row, col = b.cursor_col;
  switch (mode) {
    case 0: {
      Line& line = screen_line(b, row);
      fill_cells(line, col, b.cols, t.erase_pen, selective);
      // The row's wrapped flag is cleared only when the whole row was erased.
      if (col == 0) line.wrapped = false;
      for (uint32_t r = row + 1; r < b.rows; ++r) erase_whole_row(t, r, selective);
      break;
    }
    case 1: {
      Line& line = screen_line(b, row);
      // The erase includes the cursor cell, hence col + 1.
      fill_cells(line, 0, col + 1, t.erase_pen, selective);
      line.wrapped = false;
      // Once the erase reaches the last column, the next row can no longer continue this one.
      if (col + 1 >= b.cols && row + 1 < b.rows)
        if (Line* next = buffer_get_line(b, b.screen_index(row + 1))) next->wrapped = false;
      for (uint32_t r = 0; r < row; ++r) erase_whole_row(t, r, selective);
      break;
    }
    case 2:
      for (uint32_t r = 0; r < b.rows; ++r) erase_whole_row(t, r, selective);
      break;
    case 3:
      // Mode 3 drops only scroll-back and leaves the screen alone.
      if (b.lines.count() > b.rows && b.scroll_back > 0) {
        // saved.row counts from the oldest line, so it drops by the same count. For example, 103
        // with 100 dropped becomes 3.
        const uint32_t dropped = b.scroll_back;
        b.lines.drop_oldest(dropped);
        b.scroll_back = 0;
        b.uniform_scroll_back = 0;
        // The saved cursor stays on the row it was saved on.
        b.saved.row = std::max<int64_t>(0, b.saved.row - dropped);
      }
      break;
    // Unknown modes are ignored.
    default:
      break;
  }
}

void erase_in_line(Terminal& t, int32_t mode, bool selective) {
  update_erase_pen(t);
  clamp_cursor(t, true);
  Buffer& b = t.active();
  Line& line = screen_line(b, b.cursor_row);
  const uint32_t col = b.cursor_col;
  switch (mode) {
    case 0:
      fill_cells(line, col, b.cols, t.erase_pen, selective);
      // Mode 1 below leaves the wrapped flag unchanged.
      if (col == 0) line.wrapped = false;
      break;
    case 1:
      fill_cells(line, 0, col + 1, t.erase_pen, selective);
      break;
    case 2:
      erase_line_cells(line, t.erase_pen, selective);
      line.wrapped = false;
      break;
    default:
      break;
  }
}

void erase_characters(Terminal& t, uint32_t n) {
  update_erase_pen(t);
  clamp_cursor(t, false);
  Buffer& b = t.active();
  Line* line = buffer_get_line(b, b.screen_index(b.cursor_row));
  if (!line) return;
  // The end is computed in 64 bits so a huge n cannot wrap. For example, col 75 with n 4294967295
  // on 80 columns ends at 80. Cells to the right do not move.
  uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{b.cursor_col} + n, b.cols));
  fill_cells(*line, b.cursor_col, end, t.erase_pen, false);
}

// ---- Characters, lines and columns --------------------------------------------

void insert_characters(Terminal& t, uint32_t n) {
  update_erase_pen(t);
  clamp_cursor(t, false);
  Buffer& b = t.active();
  // Cells at and after the cursor move right, and those pushed past the width are lost.
  insert_blank_cells(screen_line(b, b.cursor_row), b.cursor_col, n, t.erase_pen);
}

void delete_characters(Terminal& t, uint32_t n) {
  update_erase_pen(t);
  clamp_cursor(t, false);
  Buffer& b = t.active();
  // Cells right of the deleted span move left, and the freed right end is filled in the erase pen.
  delete_cells(screen_line(b, b.cursor_row), b.cursor_col, n, t.erase_pen);
}

// IL shifts down, so blanks appear at the cursor row. DL shifts up, so blanks appear at the region
// bottom.
void insert_lines(Terminal& t, uint32_t n) { shift_rows_from_cursor(t, n, false); }

void delete_lines(Terminal& t, uint32_t n) { shift_rows_from_cursor(t, n, true); }

// SL and SR work from column 0, DECIC and DECDC from the cursor column.
void scroll_left(Terminal& t, uint32_t n) { shift_columns(t, 0, n, false); }

void scroll_right(Terminal& t, uint32_t n) { shift_columns(t, 0, n, true); }

void insert_columns(Terminal& t, uint32_t n) {
  // The cursor is clamped first so that cursor_col is a valid column.
  clamp_cursor(t, false);
  shift_columns(t, t.active().cursor_col, n, true);
}

void delete_columns(Terminal& t, uint32_t n) {
  clamp_cursor(t, false);
  shift_columns(t, t.active().cursor_col, n, false);
}

// ---- Scrolling, index and line feed -------------------------------------------

void scroll_region_up(Terminal& t, uint32_t n) {
  update_erase_pen(t);
  Buffer& b = t.active();
  // The whole region is shifted without feeding scroll-back, even when region_top is 0.
  shift_rows(t, b.region_top, b.region_bottom, std::min(n, b.rows), true, t.erase_pen);
}

void scroll_region_down(Terminal& t, uint32_t n) {
  Buffer& b = t.active();
  // The rows added at the top are made in a default Pen{}.
  shift_rows(t, b.region_top, b.region_bottom, std::min(n, b.rows), false, Pen{});
}

void scroll_up(Terminal& t, const Pen& pen, bool wrapped) {
  Buffer& b = t.active();
  LineStore& store = b.lines;
  std::unique_ptr<Line> blank = store.make_line(b.cols, pen, wrapped);
  // fresh keeps the address of the blank line, which stays valid after the unique_ptr is moved
  // into the store.
  Line* fresh = blank.get();
  const size_t top = b.screen_index(b.region_top);
  const size_t bottom = b.screen_index(b.region_bottom);
  line_for_write(b, bottom);
  // A region that starts below row 0 rotates within the screen: its top row is replaced and the
  // blank lands at its bottom. Nothing enters scroll-back.
  if (b.region_top > 0) {
    line_for_write(b, top);
    store.rotate_up(top, bottom);
    store.store(bottom, std::move(blank));
    return;
  }
  // With region_top at 0, the top row becomes scroll-back. The blank goes right after the region
  // bottom when rows lie below it, and at the end of the store otherwise.
  if (bottom + 1 < store.count()) {
    bool was_full = store.full();
    store.insert(bottom + 1, std::move(blank));
    // scroll_back grows only when the store was not full. A full store loses its oldest line, so
    // the count stays the same.
    if (!was_full) ++b.scroll_back;
  } else if (!store.full()) {
    store.push(std::move(blank));
    ++b.scroll_back;
  } else {
    store.push(std::move(blank));  // the oldest line falls out
  }
  if (b.scroll_back == 0) return;  // the top row fell out of a full store
  // The top row is now the newest scroll-back line, logical row S-1.
  Line* scrolled = store.get(b.scroll_back - 1);
  if (!scrolled) {
    // If the scrolled line cannot be fetched, the run of repeated rows is reset.
    b.uniform_scroll_back = 0;
    return;
  }
  // Only rows that continue the row above can be copies of what REP makes,
  // so only those are compared.
  const Line* previous = b.scroll_back > 1 ? store.get(b.scroll_back - 2) : nullptr;
  if (scrolled->wrapped && previous && same_content(*scrolled, *previous)) {
    // A matching row extends the run, which starts at 2 and is capped at scroll_back. For example,
    // 0 becomes 2 and 2 becomes 3, while 5 with scroll_back 2 becomes 2.
    b.uniform_scroll_back = std::min(std::max(b.uniform_scroll_back, 1u) + 1, b.scroll_back);
  } else {
    b.uniform_scroll_back = 1;
  }
  // fresh still points at the blank, which is now owned by the store.
  store.fit_scrolled(*scrolled, *fresh);
}

void index_down(Terminal& t) {
  clamp_cursor(t, false);
  update_erase_pen(t);
  Buffer& b = t.active();
  // At the region bottom the region scrolls. Elsewhere the cursor moves down, stopping at the last
  // screen row.
  if (b.cursor_row == b.region_bottom) {
    scroll_up(t, t.erase_pen, false);
  } else if (b.cursor_row + 1 < b.rows) {
    ++b.cursor_row;
  }
  clamp_cursor(t, false);
}

void reverse_index(Terminal& t) {
  clamp_cursor(t, false);
  update_erase_pen(t);
  Buffer& b = t.active();
  // Away from region_top the cursor only moves up, stopping at row 0.
  if (b.cursor_row != b.region_top) {
    if (b.cursor_row > 0) --b.cursor_row;
    clamp_cursor(t, false);
    return;
  }
  const size_t top = b.screen_index(b.region_top);
  // The max keeps an inverted region from giving a bottom above its top.
  const size_t bottom = b.screen_index(std::max(b.region_top, b.region_bottom));
  line_for_write(b, bottom);
  line_for_write(b, top);
  // The region rotates down and an erase-pen blank fills its top row. No line leaves for
  // scroll-back, and the cursor stays put.
  b.lines.rotate_down(top, bottom);
  b.lines.store(top, b.lines.make_line(b.cols, t.erase_pen, false));
}

void backspace(Terminal& t) {
  Buffer& b = t.active();
  // Without reverse wrap, backspace stops at column 0.
  if (!t.modes.reverse_wrap) {
    clamp_cursor(t, false);
    if (b.cursor_col > 0) --b.cursor_col;
    return;
  }
  clamp_cursor(t, true);
  if (b.cursor_col > 0) {
    --b.cursor_col;
  } else if (b.cursor_row > b.region_top && b.cursor_row <= b.region_bottom) {
    Line* line = buffer_get_line(b, b.screen_index(b.cursor_row));
    if (line && line->wrapped) {
      line->wrapped = false;
      --b.cursor_row;
      b.cursor_col = b.cols - 1;
      const Line& above = line_or_empty(b, b.screen_index(b.cursor_row));
      Cell c = cell_at(above, b.cursor_col);
      // If that last cell shows nothing and has a nonzero width, the cursor steps one more column
      // left.
      if (!c.has_content() && c.width() != 0 && b.cursor_col > 0) --b.cursor_col;
    }
  }
  clamp_cursor(t, false);
}

void line_feed(Terminal& t) {
  update_erase_pen(t);
  Buffer& b = t.active();
  // Newline mode also returns the cursor to column 0.
  if (t.modes.newline) b.cursor_col = 0;
  if (b.cursor_row == b.region_bottom) {
    scroll_up(t, t.erase_pen, false);
  } else if (b.cursor_row + 1 < b.rows) {
    ++b.cursor_row;
    // The row the cursor moves onto is marked as not continuing the row above.
    if (Line* line = buffer_get_line(b, b.screen_index(b.cursor_row))) line->wrapped = false;
  }
  // A pending-wrap column equal to cols is pulled back to the last cell.
  if (b.cursor_col >= b.cols) b.cursor_col = b.cols - 1;
}

void screen_alignment(Terminal& t) {
  Buffer& b = t.active();
  uint32_t home = t.modes.origin ? b.region_top : 0;
  // b.rows rows are filled, counting from the region top in origin mode and from 0 otherwise. Rows
  // that buffer_get_line does not return are skipped.
  for (uint32_t r = home; r < home + b.rows; ++r) {
    Line* line = buffer_get_line(b, b.screen_index(r));
    if (!line) continue;
    line->text.clear();
    line->attrs.clear();
    line->wrapped = false;
    // word0 packs the code point with the width shifted by kWidthShift, here 'E' with width 1.
    // Filling the full width leaves nothing to trim.
    line->cells.assign(line->width, Cell{'E' | 1u << kWidthShift, t.pen.fg, t.pen.bg});
  }
  b.cursor_col = 0;
  b.cursor_row = home;
  clamp_cursor(t, false);
}

}  // namespace mossbank::term
