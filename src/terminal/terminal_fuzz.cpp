// libFuzzer target over the terminal: arbitrary output bytes, fed whole and
// in pieces through the UTF-8 repair, must give the same screen; then the
// terminal is resized and serialised, and the stream must redraw it: a
// fresh terminal fed the stream shows the same text with the cursor in the
// same place, and serialises to a stream that redraws the same screen again
// (the first pass may drop what a stream does not carry, such as the
// foreground colour of a blank cell). What the terminal keeps knowing about
// its scroll-back (the newest lines that are alike, which REP relies on)
// must hold after every feed and resize. From the state the input leaves,
// REP must give the very terminal that printing its text count times gives.
//
// Input: bytes 0 and 1 pick the size, byte 2 seeds the cut points (and with
// byte 3 the REP count), byte 3 picks the resize, the rest is the agent's
// output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/printing.h"
#include "terminal/repeat.h"
#include "terminal/terminal.h"

namespace {

using namespace mossbank;

std::string text_and_cursor(const Terminal& t) {
  TerminalCursor c = terminal_cursor(t);
  return screen_lines(t) + "|" + std::to_string(c.col) + "," + std::to_string(c.row);
}

// A pending wrap is redrawn by printing the last column again; after a
// blank there is nothing to print, and the cursor can only be moved onto it.
bool pending_after_blank(const Terminal& t) {
  const TerminalCursor c = terminal_cursor(t);
  if (c.col < t.cols) return false;
  const term::Buffer& b = t.active();
  const term::Cell last = term::cell_at(term::line_or_empty(b, b.screen_index(c.row)), t.cols - 1);
  return !last.has_content() && !last.is_spacer();
}

std::string observable(const Terminal& t) {
  TerminalCursor c = terminal_cursor(t);
  std::string wrapped;
  const term::Buffer& b = t.active();
  // The top row's link to a row above the screen is not part of a redraw.
  for (uint32_t r = 1; r < b.rows; ++r)
    wrapped += term::line_or_empty(b, b.screen_index(r)).wrapped ? 'w' : '.';
  return screen_lines_styled(t) + "|" + std::to_string(c.col) + "," + std::to_string(c.row) + "|" +
         t.title + "|" + wrapped;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "terminal_fuzz: %s\n", what);
    std::abort();
  }
}

bool uniform_scroll_back_holds(const term::Buffer& b) {
  if (b.uniform_scroll_back > b.scroll_back) return false;
  for (uint32_t k = 1; k < b.uniform_scroll_back; ++k) {
    const term::Line* newest = b.lines.get(b.scroll_back - 1);
    const term::Line* older = b.lines.get(b.scroll_back - 1 - k);
    if (!newest || !older || !term::same_content(*newest, *older)) return false;
  }
  return true;
}

bool same_lines(const term::Buffer& a, const term::Buffer& b) {
  if (a.lines.count() != b.lines.count() || a.scroll_back != b.scroll_back ||
      a.cursor_col != b.cursor_col || a.cursor_row != b.cursor_row)
    return false;
  for (size_t i = 0; i < a.lines.count(); ++i) {
    const term::Line* x = a.lines.get(i);
    const term::Line* y = b.lines.get(i);
    if (x == nullptr || y == nullptr ? x != y : !term::same_content(*x, *y)) return false;
  }
  return true;
}

// REP of n against its text printed min(n, kMaxRepeat) times.
void check_repeat(uint32_t cols, uint32_t rows, std::string_view bytes, uint32_t n) {
  Terminal rep = terminal_new(cols, rows);
  Utf8Repair repair_rep;
  terminal_process(rep, repair_rep.feed(bytes));
  Terminal printed = terminal_new(cols, rows);
  Utf8Repair repair_printed;
  terminal_process(printed, repair_printed.feed(bytes));
  term::repeat_last(rep, n);
  const std::vector<uint32_t> text = term::repeated_text(printed);
  if (!text.empty())
    for (uint32_t i = 0; i < std::min(n, term::kMaxRepeat); ++i)
      term::print_chars(printed, text.data(), text.size());
  check(same_lines(rep.primary, printed.primary) && same_lines(rep.alternate, printed.alternate) &&
            rep.print_state == printed.print_state && rep.erase_pen == printed.erase_pen &&
            observable(rep) == observable(printed),
        "REP left another terminal than printing its text");
  check(uniform_scroll_back_holds(rep.primary), "scroll-back lines known alike are not, after REP");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t cols = 2 + data[0] % 40;
  const uint32_t rows = 1 + data[1] % 12;
  uint32_t seed = data[2] | 1u;
  const uint8_t resize = data[3];
  std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

  Terminal whole = terminal_new(cols, rows);
  Utf8Repair repair_whole;
  terminal_capture_replies(whole);
  terminal_process(whole, repair_whole.feed(bytes));

  Terminal split = terminal_new(cols, rows);
  Utf8Repair repair_split;
  terminal_capture_replies(split);
  for (size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 17;
    terminal_process(split, repair_split.feed(bytes.substr(at, n)));
    at += n;
  }
  // The carried tail (an incomplete sequence at the end) is the same in both.
  check(repair_whole.carried() == repair_split.carried(), "carried bytes differ");
  check(observable(whole) == observable(split), "split feed changed the screen");
  check(terminal_take_replies(whole) == terminal_take_replies(split),
        "split feed changed the replies");
  check(uniform_scroll_back_holds(whole.primary), "scroll-back lines known alike are not");
  check(uniform_scroll_back_holds(split.primary), "scroll-back lines known alike are not");
  const TerminalCursor c = terminal_cursor(whole);
  check(c.col <= whole.cols && c.row < whole.rows, "cursor outside the screen");
  (void)screen_lines(whole);
  (void)screen_lines_marked(whole);

  // Mostly counts up to a few screens, now and then the largest.
  const uint32_t count =
      (data[2] ^ data[3]) % 64 == 0 ? 2147483647u : 1 + (data[2] << 4 ^ data[3]) % 1000;
  check_repeat(cols, rows, bytes, count);

  if (resize & 1) {
    terminal_resize(whole, 2 + (resize >> 1) % 50, 1 + (resize >> 4) % 14);
    const TerminalCursor r = terminal_cursor(whole);
    check(r.col <= whole.cols && r.row < whole.rows, "cursor outside the screen after a resize");
    check(whole.primary.lines.count() >= whole.rows, "fewer lines than rows after a resize");
    check(whole.primary.lines.count() <= whole.primary.lines.capacity(), "store past its capacity");
    check(uniform_scroll_back_holds(whole.primary),
          "scroll-back lines known alike are not, after a resize");
  }
  const bool screen_only = (resize & 2) != 0;
  Terminal once = terminal_new(whole.cols, whole.rows);
  terminal_process(once, serialize(whole, screen_only));
  if (!pending_after_blank(whole))
    check(text_and_cursor(once) == text_and_cursor(whole),
          "the serialised screen shows another screen");
  Terminal twice = terminal_new(whole.cols, whole.rows);
  terminal_process(twice, serialize(once, screen_only));
  check(observable(once) == observable(twice), "the serialised screen does not redraw itself");
  check(once.modes.alternate_screen == whole.modes.alternate_screen,
        "the alternate screen was lost");
  (void)serialize_presentation(whole);
  return 0;
}
