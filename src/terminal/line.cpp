/*
 * Stores one terminal row as a cell array plus two column-sorted side maps. TextMap keeps
 * combining text in one byte arena per line, and ColumnMap<Extras> keeps underline and link
 * values. Edits keep three rules together: no trailing default blank is stored, side entries exist
 * only at columns whose cell bits claim them, and a wide character is never left without its
 * spacer, or a spacer without its head. A broken half is replaced by a blank. fill_range is the
 * shared blanking path and store_cell the single-cell path. The insert, delete, fill and width
 * functions move cells and side maps by the same amounts.
 */
#include "terminal/line.h"

namespace mossbank::term {

namespace {

// Keeps the invariant that trailing default blanks are not stored.
void trim(Line& line) {
  while (!line.cells.empty() && line.cells.back().is_default_blank()) line.cells.pop_back();
}

// Makes at least n cells stored, raising the capacity to the full width once
// so that a row being written never reallocates again.
void grow(Line& line, uint32_t n) {
  if (line.cells.size() >= n) return;
  if (line.cells.capacity() < line.width) line.cells.reserve(line.width);
  // New cells are kBlankCell. For example, 3 stored cells grown to n 10 add 7.
  line.cells.resize(n, kBlankCell);
}

// Side data of a cell being replaced: entries exist only for cells whose
// bits say so, and they go when the new cell does not keep the bit, so the
// maps never outgrow the row.
void drop_stale(Line& line, uint32_t col, Cell old, Cell cell) {
  if (old.has_text() && !cell.has_text()) line.text.erase(col);
  // The extras bit is carried in the cell's bg word.
  if ((old.bg & kHasExtras) && (cell.bg & kHasExtras) == 0) line.attrs.erase(col);
}

// Word 0 holds code point 0 with width 1. The colours come from the pen.
Cell blank_cell(const Pen& pen) { return Cell{1u << kWidthShift, pen.fg, pen.bg}; }

// Writes blanks in `pen` over [from, to), to <= width.
void fill_range(Line& line, uint32_t from, uint32_t to, const Pen& pen) {
  if (from >= to) return;
  // Side entries are removed first so that no text or extras outlive the blanks.
  line.text.erase_range(from, to);
  line.attrs.erase_range(from, to);
  Cell blank = blank_cell(pen);
  // Default blanks are not stored at the end of the row. A range that reaches the end truncates
  // the array to from and trims. For example, 40 stored cells blanked over [30, 80) keep 30, minus
  // any trailing blanks. A range inside the stored part is overwritten in place.
  if (blank.is_default_blank()) {
    size_t size = line.cells.size();
    if (to >= size) {
      if (from < size) line.cells.resize(from);
      trim(line);
    } else {
      std::fill(line.cells.begin() + from, line.cells.begin() + to, blank);
    }
    return;
  }
  // Coloured blanks must be stored, so the array first grows to `to`.
  grow(line, to);
  std::fill(line.cells.begin() + from, line.cells.begin() + to, blank);
  if (pen.has_extras())
    for (uint32_t c = from; c < to; ++c) line.attrs.set(c, Extras{pen.underline, pen.link});
}

}  // namespace

std::vector<TextMap::Entry>::iterator TextMap::lower(uint32_t col) {
  // Binary search for the first entry at or after col, which relies on entries_ being sorted by
  // column.
  return std::lower_bound(entries_.begin(), entries_.end(), col,
                          [](const Entry& e, uint32_t c) { return e.col < c; });
}

std::vector<TextMap::Entry>::const_iterator TextMap::lower(uint32_t col) const {
  return std::lower_bound(entries_.begin(), entries_.end(), col,
                          [](const Entry& e, uint32_t c) { return e.col < c; });
}

std::optional<std::string_view> TextMap::find(uint32_t col) const {
  // The last entry is checked first, so a lookup at the rightmost marked column skips the search.
  if (!entries_.empty() && entries_.back().col == col) {
    const Entry& e = entries_.back();
    return std::string_view(bytes_).substr(e.offset, e.length);
  }
  auto it = lower(col);
  if (it == entries_.end() || it->col != col) return std::nullopt;
  return std::string_view(bytes_).substr(it->offset, it->length);
}

bool TextMap::operator==(const TextMap& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& a = entries_[i];
    const Entry& b = other.entries_[i];
    // Texts are compared by their bytes, not by their offsets in the arena.
    if (a.col != b.col || std::string_view(bytes_).substr(a.offset, a.length) !=
                              std::string_view(other.bytes_).substr(b.offset, b.length))
      return false;
  }
  return true;
}

void TextMap::set(uint32_t col, std::string_view text) {
  if (entries_.capacity() == 0) {
    // Room for a row's worth of marks at once; a recycled line keeps it.
    entries_.reserve(16);
    bytes_.reserve(128);
  }
  // Compaction runs before e is built, so e's offset refers to the packed arena.
  compact_if_sparse();
  // New text always goes at the end of the arena. A replaced text's old bytes stay there, which is
  // why live_ subtracts its length.
  Entry e{col, static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(text.size())};
  bytes_.append(text);
  live_ += text.size();
  if (entries_.empty() || entries_.back().col < col) {
    entries_.push_back(e);
    return;
  }
  auto it = lower(col);
  if (it != entries_.end() && it->col == col) {
    live_ -= it->length;
    *it = e;
    return;
  }
  entries_.insert(it, e);
}

bool TextMap::append(uint32_t col, std::string_view more) {
  auto it = !entries_.empty() && entries_.back().col == col ? entries_.end() - 1 : lower(col);
  if (it == entries_.end() || it->col != col) return false;
  // Text can grow in place only if it ends the arena. Otherwise it is copied to the end and its
  // old bytes become dead.
  if (size_t{it->offset} + it->length != bytes_.size()) {
    // Move the text to the end of the arena so that it can grow in place.
    compact_if_sparse();
    // The entry is found again because compaction rewrote the offsets.
    it = lower(col);
    std::string_view old = std::string_view(bytes_).substr(it->offset, it->length);
    // The copy is needed because appending to bytes_ may reallocate and invalidate the view.
    std::string copy(old);
    it->offset = static_cast<uint32_t>(bytes_.size());
    bytes_.append(copy);
  }
  bytes_.append(more);
  it->length += static_cast<uint32_t>(more.size());
  // Only the new bytes count as live, since the moved copy replaces text that was already counted.
  live_ += more.size();
  return true;
}

void TextMap::erase(uint32_t col) {
  auto it = lower(col);
  if (it == entries_.end() || it->col != col) return;
  live_ -= it->length;
  entries_.erase(it);
  // Clearing once the last entry goes also empties the arena of dead bytes.
  if (entries_.empty()) clear();
}

void TextMap::erase_range(uint32_t from, uint32_t to) {
  if (entries_.empty() || from >= to || entries_.back().col < from) return;
  auto a = lower(from);
  auto b =
      std::lower_bound(a, entries_.end(), to, [](const Entry& e, uint32_t c) { return e.col < c; });
  for (auto it = a; it != b; ++it) live_ -= it->length;
  entries_.erase(a, b);
  if (entries_.empty()) clear();
}

void TextMap::shift_range(uint32_t from, uint32_t to, int64_t delta) {
  for (Entry& e : entries_)
    if (e.col >= from && e.col < to) e.col = static_cast<uint32_t>(e.col + delta);
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.col < b.col; });
}

void TextMap::compact_if_sparse() {
  // The arena is compacted only when it holds at least 1024 bytes and at least half of them are
  // dead. For example, 1500 bytes with 700 live compacts, but 1500 with 800 live does not.
  if (bytes_.size() < 1024 || bytes_.size() < 2 * live_) return;
  std::string packed;
  packed.reserve(live_);
  for (Entry& e : entries_) {
    uint32_t offset = static_cast<uint32_t>(packed.size());
    // Texts are packed in column order.
    packed.append(bytes_, e.offset, e.length);
    e.offset = offset;
  }
  bytes_.swap(packed);
}

bool same_content(const Line& a, const Line& b) {
  if (a.width != b.width || a.wrapped != b.wrapped || a.cells.size() != b.cells.size())
    return false;
  // Equal sizes let one memcmp cover both arrays. Empty arrays skip the call.
  if (!a.cells.empty() &&
      std::memcmp(a.cells.data(), b.cells.data(), a.cells.size() * sizeof(Cell)) != 0)
    return false;
  return a.text == b.text && a.attrs.entries() == b.attrs.entries();
}

void fill_blanks(Line& line, uint32_t from, uint32_t to, const Pen& pen) {
  // `to` is clipped to the width, and wide characters at the edges are left as they are.
  fill_range(line, from, std::min(to, line.width), pen);
}

void append_utf8(std::string& out, uint32_t cp) {
  // Values above U+10FFFF and surrogates become U+FFFD. For example, 0xE9 encodes as C3 A9.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void line_reset(Line& line, uint32_t width, const Pen& pen, bool wrapped) {
  line.width = width;
  line.cells.clear();
  line.text.clear();
  line.attrs.clear();
  line.wrapped = wrapped;
  // A default pen stores no cells, while any other pen stores blanks across the full width.
  if (pen != Pen{}) fill_range(line, 0, width, pen);
}

Line blank_line(uint32_t width, const Pen& pen, bool wrapped) {
  Line line;
  line_reset(line, width, pen, wrapped);
  return line;
}

StyledCell styled_cell_at(const Line& line, uint32_t col) {
  StyledCell s;
  if (col >= line.cells.size()) {
    // Columns past the stored cells read as blanks of width 1 inside the width, and as word0 0
    // beyond it.
    s.word0 = col < line.width ? 1u << kWidthShift : 0;
    return s;
  }
  Cell c = line.cells[col];
  s.word0 = c.word0;
  s.fg = c.fg;
  s.bg = c.bg;
  // Side data is looked up only when the cell's bits claim it.
  if (c.has_text())
    if (auto t = line.text.find(col)) s.text = *t;
  if (c.bg & kHasExtras)
    if (const Extras* e = line.attrs.find(col)) {
      s.underline = e->underline;
      s.link = e->link;
    }
  return s;
}

void store_cell(Line& line, uint32_t col, Cell cell) {
  if (col >= line.width) return;
  size_t size = line.cells.size();
  if (col < size) {
    // Overwriting a cell drops side entries the new cell no longer claims. Writing the last stored
    // cell trims, because it may now be a default blank.
    drop_stale(line, col, line.cells[col], cell);
    line.cells[col] = cell;
    if (col + 1 == size) trim(line);
    return;
  }
  // Past the stored end, a default blank needs no storage. Otherwise the gap is filled with
  // blanks. For example, 5 stored cells and col 9 grow to 9 and then push the tenth cell.
  if (cell.is_default_blank()) return;
  grow(line, col);
  line.cells.push_back(cell);
}

void set_cell_packed(Line& line, uint32_t col, uint32_t cp, uint32_t width, const Pen& pen) {
  if (col >= line.width) return;
  store_cell(line, col, Cell{cp | width << kWidthShift, pen.fg, pen.bg});
  // An extras entry is added only when the pen has extras.
  if (pen.has_extras()) line.attrs.set(col, Extras{pen.underline, pen.link});
}

void set_blank(Line& line, uint32_t col, const Pen& pen) { set_cell_packed(line, col, 0, 1, pen); }

void set_styled_cell(Line& line, uint32_t col, const StyledCell& s) {
  if (col >= line.width) return;
  Cell cell = s.cell();
  store_cell(line, col, cell);
  if (cell.has_text() && !s.text.empty()) line.text.set(col, s.text);
  if (cell.bg & kHasExtras) line.attrs.set(col, Extras{s.underline, s.link});
}

void insert_blank_cells(Line& line, uint32_t col, uint32_t n, const Pen& pen) {
  uint32_t w = line.width;
  if (w == 0) return;
  // An out-of-range column wraps. For example, col 85 at width 80 becomes 5.
  col %= w;
  // Inserting at col separates a wide character at col-1 from its spacer, so that character is
  // blanked.
  if (col > 0 && cell_at(line, col - 1).is_wide()) set_blank(line, col - 1, pen);
  if (n < w - col) {
    // Cells are moved only if stored cells reach col.
    if (col < line.cells.size()) {
      grow(line, w);
      // Cells [col, w-n) move to [col+n, w). For example, w 10, col 2 and n 3 move cells 2..6 to
      // 5..9, and the old 7..9 are lost.
      std::copy_backward(line.cells.begin() + col, line.cells.begin() + (w - n),
                         line.cells.begin() + w);
      // Entries of the lost cells go before the shift, so the shifted entries land on free
      // columns.
      line.text.erase_range(w - n, w);
      line.attrs.erase_range(w - n, w);
      line.text.shift_range(col, w - n, n);
      line.attrs.shift_range(col, w - n, n);
    }
    fill_range(line, col, col + n, pen);
    // A spacer pushed right lost its first half to the blanks before it.
    if (col + n < line.cells.size() && line.cells[col + n].word0 == 0)
      set_blank(line, col + n, pen);
  } else {
    // When n covers the rest of the row, everything from col onward is blanked.
    fill_range(line, col, w, pen);
  }
  // A wide character pushed into the last column has no room for its spacer.
  if (cell_at(line, w - 1).is_wide()) set_blank(line, w - 1, pen);
  trim(line);
}

void delete_cells(Line& line, uint32_t col, uint32_t n, const Pen& pen) {
  uint32_t w = line.width;
  if (w == 0) return;
  col %= w;
  if (n < w - col) {
    if (col < line.cells.size()) {
      grow(line, w);
      // For example, w 10, col 2 and n 3 move cells 5..9 to 2..6, and 7..9 are then blanked.
      std::copy(line.cells.begin() + (col + n), line.cells.begin() + w, line.cells.begin() + col);
      // Entries of the deleted cells are removed before the others shift left by n.
      line.text.erase_range(col, col + n);
      line.attrs.erase_range(col, col + n);
      line.text.shift_range(col + n, w, -static_cast<int64_t>(n));
      line.attrs.shift_range(col + n, w, -static_cast<int64_t>(n));
    }
    fill_range(line, w - n, w, pen);
  } else {
    fill_range(line, col, w, pen);
  }
  // A wide character at col-1 has lost its spacer.
  if (col > 0 && cell_at(line, col - 1).is_wide()) set_blank(line, col - 1, pen);
  // A spacer (word0 0) pulled into col has lost its head.
  if (col < line.cells.size() && line.cells[col].word0 == 0) set_blank(line, col, pen);
  trim(line);
}

void fill_cells(Line& line, uint32_t from, uint32_t to, const Pen& pen, bool selective) {
  uint32_t w = line.width;
  // A selective erase skips cells whose bg carries kProtected.
  auto writable = [&](uint32_t c) { return !selective || (cell_at(line, c).bg & kProtected) == 0; };
  // A wide head just before the range would lose its spacer, so it is blanked.
  if (from > 0 && from - 1 < w && cell_at(line, from - 1).is_wide() && writable(from - 1))
    set_blank(line, from - 1, pen);
  // A wide character ending the range has its spacer at `to`, outside the range, so the spacer is
  // blanked.
  if (to < w && to > 0 && cell_at(line, to - 1).is_wide() && writable(to)) set_blank(line, to, pen);
  uint32_t end = std::min(to, w);
  if (!selective) {
    fill_range(line, from, end, pen);
    return;
  }
  for (uint32_t c = from; c < end; ++c)
    if (writable(c)) set_blank(line, c, pen);
}

void erase_line_cells(Line& line, const Pen& pen, bool selective) {
  if (selective) {
    for (uint32_t c = 0; c < line.width; ++c)
      if ((cell_at(line, c).bg & kProtected) == 0) set_blank(line, c, pen);
    return;
  }
  // In a non-selective erase all storage is dropped and then refilled, which stores nothing for a
  // default pen.
  line.text.clear();
  line.attrs.clear();
  line.cells.clear();
  fill_range(line, 0, line.width, pen);
}

void set_line_width(Line& line, uint32_t width, const Pen& pen) {
  uint32_t old = line.width;
  if (width == old) return;
  line.width = width;
  if (width > old) {
    // Widening blanks the new columns in pen.
    fill_range(line, old, width, pen);
    return;
  }
  // Narrowing drops stored cells and side entries at or past the new width.
  if (line.cells.size() > width) line.cells.resize(width);
  line.text.erase_range(width, UINT32_MAX);
  line.attrs.erase_range(width, UINT32_MAX);
  // A wide character whose spacer fell off the new edge goes with it.
  if (width > 0 && cell_at(line, width - 1).is_wide()) set_blank(line, width - 1, pen);
  trim(line);
}

uint32_t content_end(const Line& line) {
  size_t n = std::min<size_t>(line.width, line.cells.size());
  for (size_t c = n; c-- > 0;) {
    Cell cell = line.cells[c];
    if (cell.has_content())
      return std::min<uint32_t>(line.width, static_cast<uint32_t>(c) + cell.width());
  }
  return 0;
}

bool append_cell_text(const Line& line, uint32_t col, Cell cell, std::string& out) {
  if (cell.has_text()) {
    if (auto t = line.text.find(col)) out += *t;
    // A text cell returns true even when no text is found for it.
    return true;
  }
  uint32_t cp = cell.code_point();
  // Code point 0 is a blank and appends nothing.
  if (cp == 0) return false;
  append_utf8(out, cp);
  return true;
}

}  // namespace mossbank::term
