// REP against the plain text it stands for: the character printed count
// times (at most 65,536) must leave the very same terminal, while REP does
// no more work than its visible effect needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "terminal/test_terminal.h"

namespace mossbank::term {
namespace {

using testing::fed;

constexpr uint32_t kRepeatCap = 65536;

// ---- The whole state of a terminal ------------------------------------------

bool same_texts(const TextMap& a, const TextMap& b) {
  if (a.size() != b.size()) return false;
  std::vector<std::pair<uint32_t, std::string_view>> texts;
  a.for_each([&](uint32_t col, std::string_view text) { texts.emplace_back(col, text); });
  size_t i = 0;
  bool same = true;
  b.for_each([&](uint32_t col, std::string_view text) {
    same = same && texts[i].first == col && texts[i].second == text;
    ++i;
  });
  return same;
}

// Compared independently of the emulator's own line comparison.
std::string line_difference(const Line* a, const Line* b) {
  if (!a || !b) return a == b ? "" : "an empty slot on one side";
  if (a->width != b->width) return "width";
  if (a->wrapped != b->wrapped) return "wrapped flag";
  if (a->cells.size() != b->cells.size()) return "stored cells";
  for (size_t c = 0; c < a->cells.size(); ++c)
    if (!(a->cells[c] == b->cells[c])) return "cell " + std::to_string(c);
  if (!same_texts(a->text, b->text)) return "combining text";
  if (a->attrs.entries() != b->attrs.entries()) return "attributes";
  return "";
}

std::string buffer_difference(const Buffer& a, const Buffer& b) {
#define SAME(field) \
  if (!(a.field == b.field)) return #field
  SAME(cols);
  SAME(rows);
  SAME(scroll_back);
  SAME(cursor_row);
  SAME(cursor_col);
  SAME(region_top);
  SAME(region_bottom);
  SAME(saved.row);
  SAME(saved.col);
  SAME(saved.fg);
  SAME(saved.bg);
  SAME(saved.charset);
  SAME(tab_stops);
  SAME(lines.count());
  SAME(lines.capacity());
#undef SAME
  for (size_t i = 0; i < a.lines.count(); ++i) {
    std::string d = line_difference(a.lines.get(i), b.lines.get(i));
    if (!d.empty()) return "line " + std::to_string(i) + ": " + d;
  }
  return "";
}

// "" when a and b hold the same state: every stored line of both buffers,
// cursors, regions, saved cursors, tab stops, pens, character sets, print
// state, modes, and what serialising (with the scroll-back, or the screen
// alone) and the screen text show.
std::string state_difference(const Terminal& a, const Terminal& b, bool screen_only = false) {
  if (std::string d = buffer_difference(a.primary, b.primary); !d.empty()) return "primary " + d;
  if (std::string d = buffer_difference(a.alternate, b.alternate); !d.empty())
    return "alternate " + d;
#define SAME(field) \
  if (!(a.field == b.field)) return #field
  SAME(pen);
  SAME(erase_pen);
  SAME(charsets);
  SAME(shift);
  SAME(active_charset);
  SAME(link_counter);
  SAME(print_state);
  SAME(modes.alternate_screen);
  SAME(modes.origin);
  SAME(modes.auto_wrap);
  SAME(modes.insert);
#undef SAME
  if (serialize(a, screen_only) != serialize(b, screen_only)) return "serialised terminal";
  if (serialize_presentation(a) != serialize_presentation(b)) return "serialised presentation";
  if (screen_lines_styled(a) != screen_lines_styled(b)) return "styled screen text";
  return "";
}

// What the scroll-back memo claims must hold: its newest lines are alike.
void expect_uniform_tail_holds(const Terminal& t, const std::string& name) {
  const Buffer& b = t.primary;
  ASSERT_LE(b.uniform_scroll_back, b.scroll_back) << name;
  for (uint32_t k = 1; k < b.uniform_scroll_back; ++k) {
    const Line* newest = b.lines.get(b.scroll_back - 1);
    const Line* older = b.lines.get(b.scroll_back - 1 - k);
    ASSERT_TRUE(newest && older) << name;
    ASSERT_EQ(line_difference(newest, older), "") << name << ": scroll-back line -" << k + 1;
  }
}

// ---- Cases ------------------------------------------------------------------

struct Char {
  const char* name;
  std::string ch;    // printed just before the REP (with any set designation)
  std::string text;  // what the REP then prints each time, as plain text
  uint32_t width;
  bool long_counts = false;  // also the counts that fill the scroll-back
};

struct Mode {
  const char* name;
  // Bytes after the screen is filled and before the cursor is placed.
  std::string (*bytes)(uint32_t cols, uint32_t rows);
  bool wraps = true;
};

std::string region(uint32_t top, uint32_t bottom) {
  return "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
}

std::string cup(uint32_t row, uint32_t col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// Distinct letters on every row, and a few rows already in the scroll-back.
std::string filled(uint32_t cols, uint32_t rows) {
  std::string out;
  for (uint32_t r = 0; r < rows + 3; ++r) {
    if (r > 0) out += "\r\n";
    for (uint32_t c = 0; c < cols; ++c) out += static_cast<char>('A' + (r * 7 + c) % 26);
  }
  return out;
}

// The counts around every boundary: the end of the first row, whole rows,
// the screen and the region, several screens; with `long_counts` the
// scroll-back filling and the cap as well.
std::vector<uint32_t> counts_for(const Terminal& t, uint32_t width, bool long_counts) {
  const Buffer& b = t.active();
  const int64_t q = b.cols / width;
  const int64_t x = b.cursor_col;
  const int64_t room = x + width <= b.cols ? (b.cols - x) / width : 0;
  const int64_t rows = b.rows;
  std::set<int64_t> counts = {0, 1, 2, room + 3 * rows * q + 1, room + 7 * rows * q + q / 2};
  for (int64_t k : {int64_t{0}, int64_t{1}, rows - 1, rows, rows + 1})
    for (int64_t d = -1; d <= 1; ++d) counts.insert(room + k * q + d);
  if (long_counts) {
    const int64_t filled = room + (kScrollBackLimit + rows) * q;
    for (int64_t d : {-q - 1, int64_t{-1}, int64_t{0}, int64_t{1}, q + 1})
      counts.insert(filled + d);
    counts.insert(2147483647);
  }
  std::vector<uint32_t> out;
  for (int64_t c : counts)
    if (c >= 0 && c <= 2147483647) out.push_back(static_cast<uint32_t>(c));
  return out;
}

std::string repeated(const std::string& text, uint32_t count) {
  std::string out;
  uint32_t n = std::clamp<uint32_t>(count, 1, kRepeatCap);
  out.reserve(text.size() * n);
  for (uint32_t i = 0; i < n; ++i) out += text;
  return out;
}

// Makes a terminal and feeds it REP of `count`, and another with `text` printed count
// times instead (and a sequence that does nothing, which ends the print
// state as REP's own does), compares the two terminals, then once more after
// a tail that prints over the cursor, joins a combining mark and moves on;
// checks that the REP printed at most `allowed` code points.
using Make = std::function<Terminal()>;

Make feeding(uint32_t cols, uint32_t rows, const std::string& before) {
  return [=] { return fed(cols, rows, before); };
}

void check_repeat(const std::string& name, const Make& make, const std::string& text_once,
                  uint32_t count, uint64_t allowed, std::map<uint32_t, std::string>& reference_text,
                  bool screen_only = true) {
  const std::string label = name + ", REP " + std::to_string(count);
  Terminal rep = make();
  const uint64_t printed_before = rep.printed;
  terminal_process(rep, "\x1b[" + std::to_string(count) + "b");
  const uint64_t work = rep.printed - printed_before;

  const uint32_t n = std::clamp<uint32_t>(count, 1, kRepeatCap);
  std::string& text = reference_text[n];
  if (text.empty()) text = repeated(text_once, n) + "\x1b[t";
  Terminal plain = make();
  terminal_process(plain, text);

  EXPECT_EQ(state_difference(rep, plain, screen_only), "") << label;
  EXPECT_LE(work, allowed) << label << ": the REP printed more than it can show";
  expect_uniform_tail_holds(rep, label);
  expect_uniform_tail_holds(plain, label);

  const std::string tail = "Z\xCC\x88\x1b[1C\xE6\xBC\xA2\r\nq";
  terminal_process(rep, tail);
  terminal_process(plain, tail);
  EXPECT_EQ(state_difference(rep, plain, true), "") << label << ", after more output";
}

const Char kChars[] = {
    {"narrow", "x", "x", 1, true},
    {"wide", "\xE6\xBC\xA2", "\xE6\xBC\xA2", 2, true},
    {"combining", "e\xCC\x81", "e\xCC\x81", 1},
    {"wide with a mark", "\xE6\xBC\xA2\xCC\x81", "\xE6\xBC\xA2\xCC\x81", 2},
    // ']' prints as '|' in the Dutch set, and a repeated '|' as 'f'.
    {"national set", "\x1b(4]", "|", 1},
};

std::string wide_rows(uint32_t cols, uint32_t rows) {
  std::string out = "\x1b[H";
  for (uint32_t r = 0; r < rows; ++r) {
    out += r % 2 ? " " : "";
    for (uint32_t c = r % 2; c + 2 <= cols; c += 2) out += "\xE5\xAD\x97";
    out += "\r\n";
  }
  return out;
}

const Mode kModes[] = {
    {"plain", [](uint32_t, uint32_t) { return std::string(); }},
    {"insert", [](uint32_t, uint32_t) { return std::string("\x1b[4h"); }},
    {"colours and underline", [](uint32_t, uint32_t) { return std::string("\x1b[31;44;4:3m"); }},
    {"no auto-wrap", [](uint32_t, uint32_t) { return std::string("\x1b[?7l"); }, false},
    {"no auto-wrap, insert", [](uint32_t, uint32_t) { return std::string("\x1b[?7l\x1b[4h"); },
     false},
    {"region in the middle", [](uint32_t, uint32_t r) { return region(2, r - 1); }},
    {"region from the top, rows below", [](uint32_t, uint32_t r) { return region(1, r - 1); }},
    {"insert, region from the top",
     [](uint32_t, uint32_t r) { return region(1, r - 1) + "\x1b[4h"; }},
    {"origin mode", [](uint32_t, uint32_t r) { return region(2, r) + "\x1b[?6h"; }},
    {"alternate screen", [](uint32_t, uint32_t) { return std::string("\x1b[?1049h"); }},
    // Wide characters one column off from the REP's: printing over one half
    // blanks the other.
    {"wide characters on the screen", wide_rows},
    {"alternate screen, region from the top",
     [](uint32_t, uint32_t r) { return "\x1b[?1049h" + region(1, r - 1); }},
};

struct Place {
  const char* name;
  uint32_t (*row)(uint32_t rows);
  uint32_t (*col)(uint32_t cols, uint32_t width);
};

const Place kPlaces[] = {
    {"home", [](uint32_t) { return 0u; }, [](uint32_t, uint32_t) { return 0u; }},
    // The character fills the last column: a pending wrap, or with
    // auto-wrap off the cursor stays on it.
    {"last column", [](uint32_t r) { return r - 1; }, [](uint32_t c, uint32_t w) { return c - w; }},
    // Below a region that ends above the last row, the cursor never scrolls.
    {"bottom row", [](uint32_t r) { return r - 1; }, [](uint32_t c, uint32_t) { return c / 3; }},
};

// Rows that leave the top of the region go to the scroll-back.
bool pushes(const Terminal& t) {
  return t.modes.auto_wrap && !t.modes.alternate_screen && t.active().region_top == 0;
}

// At most the screen's cells, plus the rows that may be pushed into the
// scroll-back, plus a few repetitions that stay in place (a mark growing
// its cell's text), for every code point of the repeated text.
uint64_t allowed_work(const Terminal& t, const std::string& text) {
  uint64_t code_points = 0;
  for (char ch : text)
    if ((static_cast<uint8_t>(ch) & 0xC0) != 0x80) ++code_points;
  const uint64_t rows_written = t.rows + 3 + (pushes(t) ? kScrollBackLimit : 0);
  return (rows_written * t.cols + kMaxCellCodePoints + 4) * code_points;
}

// Every mode, cursor place and character at one screen size.
void check_size(uint32_t cols, uint32_t rows) {
  for (const Mode& mode : kModes)
    for (const Place& place : kPlaces)
      for (const Char& c : kChars) {
        if (rows < 3 && std::string(mode.name).find("region") != std::string::npos) continue;
        if (rows < 2 && std::string(mode.name) == "origin mode") continue;
        if (c.width > cols) continue;
        const uint32_t col = place.col(cols, c.width);
        // A wide character that cannot land is not what REP repeats
        // (below).
        if (!mode.wraps && col + c.width > cols) continue;
        const uint32_t row = place.row(rows);
        std::string before = filled(cols, rows) + mode.bytes(cols, rows);
        // In origin mode rows count from the region's top.
        const bool origin = std::string(mode.name) == "origin mode";
        before += cup(origin && row > 0 ? row - 1 : row, col) + c.ch;
        const std::string name = std::to_string(cols) + "x" + std::to_string(rows) + " " +
                                 mode.name + ", " + place.name + ", " + c.name;
        std::map<uint32_t, std::string> reference_text;
        const Terminal probe = fed(cols, rows, before);
        const uint64_t allowed = allowed_work(probe, c.text);
        for (uint32_t count : counts_for(probe, c.width, c.long_counts && pushes(probe)))
          check_repeat(name, feeding(cols, rows, before), c.text, count, allowed, reference_text);
      }
}

// One row of two columns: the region is that row, a wide character fills it.
TEST(Repeat, SameAsPlainTextOnTheSmallestScreen) { check_size(2, 1); }
TEST(Repeat, SameAsPlainTextOnAnOddWidth) { check_size(5, 3); }
TEST(Repeat, SameAsPlainTextOnAnEvenWidth) { check_size(6, 4); }

// Without auto-wrap a wide character that does not fit the last column is
// dropped, and REP repeats the cell the character would have ended on: the
// cell two columns left, or nothing at the start of the row.
TEST(Repeat, AfterAWideCharacterThatDidNotFit) {
  struct Case {
    const char* name;
    uint32_t cols;
    std::string before;
    std::string repeats;
  };
  const Case cases[] = {
      {"the cell two columns left", 5, "\x1b[?7lABCDE\x1b[1;5H\xE6\xBC\xA2", "C"},
      {"with insert mode", 5, "\x1b[?7l\x1b[4hABCDE\x1b[1;5H\xE6\xBC\xA2", "C"},
      {"nothing left of the row", 2, "\x1b[?7lAB\x1b[1;2H\xE6\xBC\xA2", ""},
      {"nothing, after a mark", 2, "\x1b[?7lAB\x1b[1;2H\xE6\xBC\xA2\xCC\x81", ""},
  };
  for (const Case& c : cases) {
    std::map<uint32_t, std::string> reference_text;
    const uint64_t allowed = allowed_work(fed(c.cols, 1, c.before), "x");
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 6u, 40u, 65536u, 2147483647u})
      check_repeat(c.name, feeding(c.cols, 1, c.before), c.repeats, count, allowed, reference_text);
  }
}

// A scroll-back that already holds the rows the REP makes lets it stop
// early; rows that differ anywhere in the scroll-back must stop that.
TEST(Repeat, SameAsPlainTextOverAScrollBackOfLikeRows) {
  struct Case {
    const char* name;
    uint32_t cols, rows;
    std::string before;
  };
  const uint32_t full = kScrollBackLimit + 8;  // rows of output that fill the store
  auto xs = [](uint32_t cols, uint32_t rows_of) {
    return std::string(size_t{cols} * rows_of, 'x');
  };
  const Case cases[] = {
      {"rows of x", 5, 3, xs(5, full) + "\x1b[H"},
      {"rows of x, cursor mid-screen", 5, 3, xs(5, full) + "\x1b[2;3H"},
      {"rows of x, one y row just above the screen", 5, 3,
       xs(5, full) + std::string(5, 'y') + xs(5, 3) + "\x1b[H"},
      {"rows of x, one y row deep in the scroll-back", 5, 3,
       xs(5, 40) + std::string(5, 'y') + xs(5, full - 100) + "\x1b[H"},
      {"rows of x, one y row as the oldest line", 5, 3,
       std::string(5, 'y') + xs(5, kScrollBackLimit + 2) + "\x1b[H"},
      {"rows of x that were never wrapped", 5, 3,
       [] {
         std::string s;
         for (uint32_t i = 0; i < kScrollBackLimit + 8; ++i) s += "xxxxx\r\n";
         return s + "\x1b[H";
       }()},
      {"rows of x in another colour", 5, 3, "\x1b[32m" + xs(5, full) + "\x1b[m\x1b[H"},
      {"rows of x, scroll-back not yet full", 5, 3, xs(5, 2000) + "\x1b[H"},
      {"rows of x, region from the top with a row below", 5, 3,
       xs(5, full) + region(1, 2) + "\x1b[H"},
      {"rows of x after the scroll-back was erased", 5, 3, xs(5, full) + "\x1b[3J\x1b[H"},
      {"rows of x, insert mode", 5, 3, xs(5, full) + "\x1b[4h\x1b[H"},
  };
  for (const Case& c : cases) {
    std::map<uint32_t, std::string> reference_text;
    const Terminal probe = fed(c.cols, c.rows, c.before + "x");
    expect_uniform_tail_holds(probe, c.name);
    const uint64_t allowed = allowed_work(probe, "x");
    // The first row, the screen, a few screens, the scroll-back's worth, the cap.
    const uint32_t room = c.cols - probe.active().cursor_col;
    const uint32_t screen = room + c.rows * c.cols,
                   filled = room + (kScrollBackLimit + c.rows) * c.cols;
    for (uint32_t count : {1u, room, room + 1, screen - 1, screen, screen + 1, screen + c.cols + 2,
                           7 * screen, filled - 1, filled, filled + 1, 2147483647u})
      check_repeat(c.name, feeding(c.cols, c.rows, c.before + "x"), "x", count, allowed,
                   reference_text, false);
  }
}

// A resize rebuilds the scroll-back: rows move onto a taller screen, or are
// rejoined and cut again at a new width. What was known of its rows being
// alike no longer holds, and REP must not lean on it.
TEST(Repeat, SameAsPlainTextAfterAResize) {
  struct Case {
    const char* name;
    std::string before;  // on 5x3
    uint32_t cols, rows;
  };
  const std::string rows_of_x(size_t{5} * (kScrollBackLimit + 8), 'x');
  const Case cases[] = {
      {"taller", rows_of_x, 5, 10},
      {"shorter", rows_of_x, 5, 2},
      // The top two rows go into the scroll-back, and the b row parts the
      // rows of x there.
      {"shorter, a row unlike the others pushed", rows_of_x + "\x1b[Hbbbbb\x1b[3;1H", 5, 1},
      {"narrower", rows_of_x, 4, 3},
      {"wider", rows_of_x, 7, 3},
  };
  for (const Case& c : cases) {
    const Make make = [&] {
      Terminal t = fed(5, 3, c.before);
      terminal_resize(t, c.cols, c.rows);
      expect_uniform_tail_holds(t, c.name);
      terminal_process(t, "\x1b[Hx");
      return t;
    };
    std::map<uint32_t, std::string> reference_text;
    const Terminal probe = make();
    const uint64_t allowed = allowed_work(probe, "x");
    const uint32_t screen = c.cols * c.rows;
    for (uint32_t count : {screen + 1, 2 * screen + 3, 2147483647u})
      check_repeat(c.name, make, "x", count, allowed, reference_text, false);
  }
}

// A character, REP of 2^31-1, cursor home, over and over: once the
// scroll-back holds nothing but rows of that character, each round can
// change only the screen, and does no more work than the screen and a row.
TEST(Repeat, BombCostsAScreenPerRound) {
  struct Case {
    const char* name;
    uint32_t cols, rows;
    std::string modes;
    std::string ch;
    uint32_t code_points;  // of the character
  };
  const Case cases[] = {
      {"x", 80, 24, "", "x", 1},
      // The last column of every row stays blank, in the pen's colours.
      {"wide characters in colour, odd width", 79, 24, "\x1b[31;44;4m", "\xE6\xBC\xA2", 1},
      {"a mark on each character, insert mode", 80, 24, "\x1b[4h", "e\xCC\x81", 2},
      {"one row", 80, 1, "", "x", 1},
      {"alternate screen", 80, 24, "\x1b[?1049h", "x", 1},
  };
  for (const Case& c : cases) {
    Terminal t = fed(c.cols, c.rows, c.modes);
    const std::string round = c.ch + "\x1b[2147483647b\x1b[H";
    for (int i = 0; i < 20; ++i) terminal_process(t, round);
    const std::string settled = serialize(t, false);
    for (int i = 0; i < 30; ++i) {
      const uint64_t before = t.printed;
      terminal_process(t, round);
      EXPECT_LE(t.printed - before, uint64_t{c.cols} * (c.rows + 2) * c.code_points)
          << c.name << ", round " << i;
    }
    EXPECT_EQ(serialize(t, false), settled) << c.name;
    expect_uniform_tail_holds(t, c.name);
  }
}

}  // namespace
}  // namespace mossbank::term
