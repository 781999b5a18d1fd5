/*
 * Carries out CSI sequences: csi_dispatch switches on the final key and hands parsed parameters to
 * cursor, edit, repeat and mode handlers, most of them taking counts through count so that values
 * below 1 mean 1. Graphic rendition edits the pen's fg, bg and underline words in place, using a
 * table of attribute codes folded at compile time into per-code set and clear masks. DEC private
 * modes that are a single TerminalModes flag go through one table that both setting and DECRQM
 * reporting read, while the others have their own cases. Replies are appended to the terminal's
 * replies string only when one is attached.
 */
#include "terminal/csi.h"

#include <algorithm>
#include <array>
#include <string>

#include "terminal/edit.h"
#include "terminal/repeat.h"
#include "terminal/sequences.h"

namespace mossbank::term {

namespace {

// A count parameter: values below 1 count as 1.
uint32_t count(const Parser& p, size_t i = 0) {
  // For example, 0 and -1 both give 1, while 5 gives 5.
  int32_t v = p.param(i);
  return v < 1 ? 1u : static_cast<uint32_t>(v);
}

void reply(Terminal& t, const std::string& text) {
  // With no replies string attached, answers are dropped.
  if (t.replies) *t.replies += text;
}

// ---- Margins, tabs and cursor state ----------------------------------------

void set_margins(Terminal& t, const Parser& p) {
  Buffer& b = t.active();
  // The top is raised to at least 1; a bottom that is 0, missing or beyond the screen means the
  // last row.
  int64_t top = std::max<int32_t>(p.param(0), 1);
  int64_t bottom = p.param_count < 2 ? 0 : p.param(1);
  if (bottom == 0 || bottom > b.rows) bottom = b.rows;
  // A region must span at least two rows, otherwise the sequence is ignored. For example, 5;10 on
  // 24 rows sets region_top 4 and region_bottom 9, while 10;10 changes nothing.
  if (top >= bottom) return;
  b.region_top = static_cast<uint32_t>(top - 1);
  b.region_bottom = static_cast<uint32_t>(bottom - 1);
  b.cursor_col = 0;
  // A valid margin setting homes the cursor, to the region top when origin mode is on.
  b.cursor_row = t.modes.origin ? b.region_top : 0;
  clamp_cursor(t, false);
}

// Resets cursor visibility and style, the scroll region, the pen, keyboard and wrap modes,
// charsets and the saved cursor. Screen content, scroll-back, the alternate screen, mouse modes
// and tab stops are left alone.
void soft_reset(Terminal& t) {
  t.modes.cursor_hidden = false;
  t.presentation.cursor_hidden = false;
  t.presentation.cursor_style = 0;
  Buffer& b = t.active();
  b.region_top = 0;
  b.region_bottom = b.rows - 1;
  t.pen = Pen{};
  t.modes.cursor_keys_application = false;
  t.modes.keypad_application = false;
  t.modes.bracketed_paste = false;
  t.modes.origin = false;
  t.modes.reverse_wrap = false;
  t.modes.focus_events = false;
  t.modes.synchronized_output = false;
  t.modes.auto_wrap = true;
  t.modes.insert = false;
  // -1 selects ASCII in all four charset slots, the same value SavedCursor uses.
  t.charsets = {-1, -1, -1, -1};
  t.active_charset = -1;
  t.shift = 0;
  b.saved = SavedCursor{};
}

// ---- SGR --------------------------------------------------------------------

void recompute_extras(Pen& pen) {
  // kHasExtras in bg flags that an underline style or a link is set, so every change to either one
  // must call this to keep the flag current.
  if (underline_style(pen.underline) != 0 || pen.link != 0) {
    pen.bg |= kHasExtras;
  } else {
    pen.bg &= ~kHasExtras;
  }
}

// Replaces only the colour bits, so attribute bits in the same word survive.
void set_colour(uint32_t& word, uint32_t colour) { word = (word & ~kColourMask) | colour; }

// Out-of-range components keep only their low byte: 300 becomes 44, and -3 becomes 0.
uint32_t byte_of(int32_t v) { return v < 0 ? 0 : static_cast<uint32_t>(v) & 0xFF; }

// An extended colour (38, 48, 58) at parameter i; returns the index of the
// last parameter it used. `colour` is left alone for an unknown kind.
size_t extended_colour(const Parser& p, size_t i, std::optional<uint32_t>& colour) {
  // The colon form keeps everything in the sub-parameters of parameter i, so nothing after i is
  // consumed; for kind 2, sub 1 is skipped and RGB is read from subs 2 to 4.
  const size_t subs = p.sub_param_count(i);
  if (subs > 0) {
    auto sub = [&](size_t j) { return j < subs ? p.sub_param(i, j) : 0; };
    int32_t kind = sub(0);
    if (kind == 5) {
      colour = colour_indexed(byte_of(sub(1)));
    } else if (kind == 2) {
      colour = colour_rgb(byte_of(sub(2)), byte_of(sub(3)), byte_of(sub(4)));
    }
    return i;
  }
  // The semicolon form reads the following parameters, counting missing ones as 0, and returns the
  // last index consumed, clamped to the last parameter. For example, 38;2;10;20;30;1 at i 0 sets
  // rgb(10,20,30) and returns 4, so the loop continues at 1 (bold).
  auto param = [&](size_t j) { return j < p.param_count ? p.param(j) : 0; };
  int32_t kind = param(i + 1);
  if (kind == 5) {
    colour = colour_indexed(byte_of(param(i + 2)));
    return std::min<size_t>(i + 2, p.param_count - 1);
  }
  if (kind == 2) {
    colour = colour_rgb(byte_of(param(i + 2)), byte_of(param(i + 3)), byte_of(param(i + 4)));
    return std::min<size_t>(i + 4, p.param_count - 1);
  }
  // An unknown kind still consumes the kind parameter.
  return std::min<size_t>(i + 1, p.param_count - 1);
}

// The codes that only set or clear one attribute bit of the pen.
enum class PenWord : uint8_t { fg, bg };
struct AttributeCode {
  int32_t code;
  PenWord word;
  uint32_t bit;
  bool on;
};

// Code 22 appears twice because it clears bold in fg and dim in bg; a code may touch both words.
constexpr AttributeCode kAttributeCodes[] = {
    {1, PenWord::fg, kBold, true},      {22, PenWord::fg, kBold, false},
    {2, PenWord::bg, kDim, true},       {22, PenWord::bg, kDim, false},
    {3, PenWord::bg, kItalic, true},    {23, PenWord::bg, kItalic, false},
    {5, PenWord::fg, kBlink, true},     {25, PenWord::fg, kBlink, false},
    {7, PenWord::fg, kInverse, true},   {27, PenWord::fg, kInverse, false},
    {8, PenWord::fg, kHidden, true},    {28, PenWord::fg, kHidden, false},
    {9, PenWord::fg, kStrike, true},    {29, PenWord::fg, kStrike, false},
    {53, PenWord::bg, kOverline, true}, {55, PenWord::bg, kOverline, false},
};

// The same, by code, so that a parameter costs one look-up.
struct PenMasks {
  uint32_t fg_set = 0;
  uint32_t fg_clear = 0;
  uint32_t bg_set = 0;
  uint32_t bg_clear = 0;
};

// One past the highest code in the table, 55 + 1 = 56, sizes the mask array.
constexpr size_t kAttributeCodeEnd = [] {
  int32_t last = 0;
  for (const AttributeCode& a : kAttributeCodes) last = std::max(last, a.code);
  return static_cast<size_t>(last) + 1;
}();

// Each entry ORs its bit into the set or clear mask of its word, so both code-22 entries merge
// into one PenMasks.
constexpr auto kAttributeMasks = [] {
  std::array<PenMasks, kAttributeCodeEnd> masks{};
  for (const AttributeCode& a : kAttributeCodes) {
    PenMasks& m = masks[static_cast<size_t>(a.code)];
    uint32_t& word =
        a.word == PenWord::fg ? (a.on ? m.fg_set : m.fg_clear) : (a.on ? m.bg_set : m.bg_clear);
    word |= a.bit;
  }
  return masks;
}();

void select_graphic_rendition(Terminal& t, const Parser& p) {
  Pen& pen = t.pen;
  for (size_t i = 0; i < p.param_count; ++i) {
    const int32_t v = p.param(i);
    switch (v) {
      case 0:
        // SGR 0 clears fg entirely, the underline colour and style, and all of bg, including any
        // kProtected bit, keeping only kHasExtras while a link is set.
        pen.fg = 0;
        pen.underline &= ~(kColourMask | kUnderlineStyleMask);
        pen.bg = pen.link != 0 ? kHasExtras : 0;
        break;
      case 4: {
        // 4 alone means style 1, 4:0 turns underline off, and 4:n outside 1..5 falls back to 1.
        int32_t style = p.sub_param_count(i) > 0 ? p.sub_param(i, 0) : 1;
        if (style == 0) {
          pen.fg &= ~kUnderline;
          pen.underline &= ~kUnderlineStyleMask;
        } else {
          if (style < 1 || style > 5) style = 1;
          pen.fg |= kUnderline;
          pen.underline = (pen.underline & ~kUnderlineStyleMask) | uint32_t(style)
                                                                       << kUnderlineStyleShift;
        }
        recompute_extras(pen);
        break;
      }
      case 21:
        pen.fg |= kUnderline;
        // 21 sets underline style 2.
        pen.underline = (pen.underline & ~kUnderlineStyleMask) | 2u << kUnderlineStyleShift;
        recompute_extras(pen);
        break;
      case 24:
        pen.fg &= ~kUnderline;
        pen.underline &= ~kUnderlineStyleMask;
        recompute_extras(pen);
        break;
      case 39:
        set_colour(pen.fg, 0);
        break;
      case 49:
        set_colour(pen.bg, 0);
        break;
      case 59:
        // 59 sets every colour bit of the underline word, unlike 39 and 49, which write 0.
        pen.underline |= kColourMask;
        recompute_extras(pen);
        break;
      case 38:
      case 48:
      case 58: {
        std::optional<uint32_t> colour;
        size_t last = extended_colour(p, i, colour);
        // An unknown kind leaves colour empty and the pen unchanged, but its parameters are still
        // skipped.
        if (colour) set_colour(v == 38 ? pen.fg : v == 48 ? pen.bg : pen.underline, *colour);
        // The loop's ++i then moves past the last parameter the colour consumed.
        i = last;
        break;
      }
      default:
        // Codes without table entries, such as 30..37, find all-zero masks, so this step leaves
        // the pen unchanged for them.
        if (v >= 0 && static_cast<size_t>(v) < kAttributeMasks.size()) {
          const PenMasks& m = kAttributeMasks[static_cast<size_t>(v)];
          pen.fg = (pen.fg & ~m.fg_clear) | m.fg_set;
          pen.bg = (pen.bg & ~m.bg_clear) | m.bg_set;
        }
        // Palette indices: 30..37 and 40..47 map to 0..7, while 90..97 and 100..107 map to 8..15;
        // for example, 93 gives 11.
        if (v >= 30 && v <= 37) {
          set_colour(pen.fg, colour_palette(v - 30));
        } else if (v >= 90 && v <= 97) {
          set_colour(pen.fg, colour_palette(v - 90 + 8));
        } else if (v >= 40 && v <= 47) {
          set_colour(pen.bg, colour_palette(v - 40));
        } else if (v >= 100 && v <= 107) {
          set_colour(pen.bg, colour_palette(v - 100 + 8));
        }
        break;
    }
  }
}

// ---- Modes ------------------------------------------------------------------

void enter_alternate_screen(Terminal& t) {
  if (t.modes.alternate_screen) return;
  // The erase pen is updated first, so the blank alternate lines are made with its current value.
  update_erase_pen(t);
  // Only fills when the alternate store is empty; leaving resets it, so each entry starts from a
  // blank screen.
  buffer_fill_blank(t.alternate, t.erase_pen);
  t.alternate.cursor_row = t.primary.cursor_row;
  t.alternate.cursor_col = t.primary.cursor_col;
  t.modes.alternate_screen = true;
}

void leave_alternate_screen(Terminal& t) {
  if (!t.modes.alternate_screen) return;
  // The row is clamped to the primary screen's last row, and the column is copied as it is.
  t.primary.cursor_row = std::min(t.alternate.cursor_row, t.primary.rows - 1);
  t.primary.cursor_col = t.alternate.cursor_col;
  reset_buffer(t.alternate);
  t.modes.alternate_screen = false;
}

void set_ansi_modes(Terminal& t, const Parser& p, bool on) {
  for (size_t i = 0; i < p.param_count; ++i) {
    // Only IRM and LNM can be set; other ANSI mode numbers are ignored.
    if (p.param(i) == ansi_mode::IRM) t.modes.insert = on;
    if (p.param(i) == ansi_mode::LNM) t.modes.newline = on;
  }
}

// The DEC private modes that are one flag of TerminalModes and nothing else:
// setting one and reporting it both read this table.
struct FlagMode {
  int32_t mode;
  bool TerminalModes::*flag;
};
constexpr FlagMode kFlagModes[] = {
    {dec_mode::DECCKM, &TerminalModes::cursor_keys_application},
    {dec_mode::DECAWM, &TerminalModes::auto_wrap},
    {dec_mode::CURSOR_BLINK, &TerminalModes::cursor_blink},
    {dec_mode::REVERSE_WRAP, &TerminalModes::reverse_wrap},
    {dec_mode::DECNKM, &TerminalModes::keypad_application},
    {dec_mode::FOCUS_EVENTS, &TerminalModes::focus_events},
    {dec_mode::BRACKETED_PASTE, &TerminalModes::bracketed_paste},
    {dec_mode::SYNCHRONIZED_OUTPUT, &TerminalModes::synchronized_output},
};

// Linear search of the table; null means the mode is not a plain flag.
bool TerminalModes::*flag_of(int32_t mode) {
  for (const FlagMode& f : kFlagModes) {
    if (f.mode == mode) return f.flag;
  }
  return nullptr;
}

// The mouse tracking and the mouse encoding that a DEC mode turns on.
MouseTracking tracking_of(int32_t mode) {
  // Only called with the four tracking modes, so anything not matched earlier maps to any_event.
  return mode == dec_mode::MOUSE_X10            ? MouseTracking::x10
         : mode == dec_mode::MOUSE_NORMAL       ? MouseTracking::normal
         : mode == dec_mode::MOUSE_BUTTON_EVENT ? MouseTracking::button_event
                                                : MouseTracking::any_event;
}

MouseEncoding encoding_of(int32_t mode) {
  // Likewise, every mode other than MOUSE_SGR maps to sgr_pixels.
  return mode == dec_mode::MOUSE_SGR ? MouseEncoding::sgr : MouseEncoding::sgr_pixels;
}

void set_dec_mode(Terminal& t, int32_t mode, bool on) {
  TerminalModes& m = t.modes;
  switch (mode) {
    case dec_mode::DECANM:
      // Setting DECANM resets every charset to ASCII, and resetting it does nothing.
      if (on) {
        t.charsets = {-1, -1, -1, -1};
        t.active_charset = -1;
      }
      break;
    case dec_mode::DECOM:
      m.origin = on;
      // Either way the cursor goes home, to the region top in origin mode and to row 0 otherwise,
      // and is then clamped.
      if (on) {
        t.active().cursor_col = 0;
        t.active().cursor_row = t.active().region_top;
      } else {
        t.active().cursor_col = 0;
        t.active().cursor_row = 0;
      }
      clamp_cursor(t, false);
      break;
    case dec_mode::DECTCEM:
      m.cursor_hidden = !on;
      t.presentation.cursor_hidden = !on;
      break;
    case dec_mode::ALT_SCREEN:
    case dec_mode::ALT_SCREEN_1047:
      if (on) {
        enter_alternate_screen(t);
      } else {
        leave_alternate_screen(t);
      }
      break;
    case dec_mode::MOUSE_X10:
    case dec_mode::MOUSE_NORMAL:
    case dec_mode::MOUSE_BUTTON_EVENT:
    case dec_mode::MOUSE_ANY_EVENT:
      // Resetting any tracking mode turns tracking off, even when a different one is on: setting
      // 1002 and then resetting 1000 leaves none.
      m.mouse_tracking = on ? tracking_of(mode) : MouseTracking::off;
      break;
    case dec_mode::MOUSE_SGR:
    case dec_mode::MOUSE_SGR_PIXELS:
      // Encodings work the same way, and the mode number that was set is also kept for
      // presentation.
      m.mouse_encoding = on ? encoding_of(mode) : MouseEncoding::normal;
      if (on) {
        t.presentation.mouse_encoding_mode = static_cast<uint32_t>(mode);
      } else {
        t.presentation.mouse_encoding_mode.reset();
      }
      break;
    case dec_mode::SAVE_CURSOR:
      if (on) {
        save_cursor(t);
      } else {
        restore_cursor(t);
      }
      break;
    case dec_mode::ALT_SCREEN_SAVE_CURSOR:
      // The cursor is saved before entering and restored after leaving, so both happen on the same
      // side of the screen switch.
      if (on) {
        save_cursor(t);
        enter_alternate_screen(t);
      } else {
        leave_alternate_screen(t);
        restore_cursor(t);
      }
      break;
    default:
      // Every other mode is a single flag from kFlagModes, and unknown modes are ignored.
      if (bool TerminalModes::*field = flag_of(mode)) m.*field = on;
      break;
  }
}

// ---- Replies ----------------------------------------------------------------

// A DECRQM answer's value.
enum class ModeReport : uint32_t {
  // These numeric values are sent as they are in the $y reply.
  unknown = 0,
  set = 1,
  reset = 2,
  always_set = 3,
  always_reset = 4,
};

ModeReport flag(bool on) { return on ? ModeReport::set : ModeReport::reset; }

ModeReport dec_mode_value(const Terminal& t, int32_t mode) {
  const TerminalModes& m = t.modes;
  switch (mode) {
    case dec_mode::DECOM:
      return flag(m.origin);
    // DECARM and SAVE_CURSOR always report fixed values, whatever was sent, and DECBKM and the
    // UTF-8 and URXVT mouse modes always read as reset.
    case dec_mode::DECARM:
      return ModeReport::always_set;
    case dec_mode::DECTCEM:
      return flag(!m.cursor_hidden);
    case dec_mode::ALT_SCREEN:
    case dec_mode::ALT_SCREEN_1047:
    case dec_mode::ALT_SCREEN_SAVE_CURSOR:
      return flag(m.alternate_screen);
    case dec_mode::DECBKM:
    case dec_mode::MOUSE_UTF8:
    case dec_mode::MOUSE_URXVT:
      return ModeReport::always_reset;
    case dec_mode::MOUSE_X10:
    case dec_mode::MOUSE_NORMAL:
    case dec_mode::MOUSE_BUTTON_EVENT:
    case dec_mode::MOUSE_ANY_EVENT:
      // A tracking mode reads as set only when it is the one currently on.
      return flag(m.mouse_tracking == tracking_of(mode));
    case dec_mode::MOUSE_SGR:
    case dec_mode::MOUSE_SGR_PIXELS:
      return flag(m.mouse_encoding == encoding_of(mode));
    case dec_mode::SAVE_CURSOR:
      return ModeReport::set;
    default: {
      // Plain flags are read through the shared table, and anything else reports unknown (0).
      bool TerminalModes::*field = flag_of(mode);
      return field ? flag(m.*field) : ModeReport::unknown;
    }
  }
}

ModeReport ansi_mode_value(const Terminal& t, int32_t mode) {
  switch (mode) {
    case ansi_mode::KAM:
      return ModeReport::always_reset;
    case ansi_mode::IRM:
      return flag(t.modes.insert);
    case ansi_mode::SRM:
      return ModeReport::always_set;
    case ansi_mode::LNM:
      return flag(t.modes.newline);
    default:
      return ModeReport::unknown;
  }
}

// DA is answered only when exactly one parameter is present and it is 0.
bool only_zero(const Parser& p) { return p.param_count == 1 && p.params[0] == 0; }

}  // namespace

void csi_dispatch(Terminal& t, uint32_t key, const Parser& p) {
  // b is bound to the active buffer before the switch; the mode cases that can change screens do
  // not read it.
  Buffer& b = t.active();
  // n is the raw first parameter, used where 0 has its own meaning instead of being a count.
  const int32_t n = p.param(0);
  switch (key) {
    case csi::CUU:
      cursor_up(t, count(p));
      break;
    case csi::CUD:
      cursor_down(t, count(p));
      break;
    case csi::CUF:
    case csi::HPR:
      cursor_right(t, count(p));
      break;
    case csi::CUB:
      // CUB reuses cursor_right with a negative count.
      cursor_right(t, -int64_t{count(p)});
      break;
    case csi::CNL:
      cursor_down(t, count(p));
      t.active().cursor_col = 0;
      break;
    case csi::CPL:
      cursor_up(t, count(p));
      t.active().cursor_col = 0;
      break;
    case csi::CHA:
    case csi::HPA:
      // The column is count - 1 and the row stays: CSI 10 G puts the cursor in column 9.
      set_cursor_position(t, int64_t{count(p)} - 1, b.cursor_row);
      break;
    case csi::VPA:
      set_cursor_position(t, b.cursor_col,
                          int64_t{count(p)} - 1 + (t.modes.origin ? b.region_top : 0));
      break;
    case csi::VPR:
      // The cursor is clamped before its row is taken as the base of the relative move.
      clamp_cursor(t, false);
      set_cursor_position(t, b.cursor_col, int64_t{b.cursor_row} + count(p));
      break;
    case csi::CUP:
    case csi::HVP:
      // The row is the first parameter and the column the second, both 1-based, and in origin mode
      // the row counts from the region top: CSI 5;10 H with region_top 2 gives row 6, column 9.
      set_cursor_position(t, int64_t{count(p, 1)} - 1,
                          int64_t{count(p, 0)} - 1 + (t.modes.origin ? b.region_top : 0));
      break;
    case csi::CHT:
      // Skipped during a pending wrap (cursor_col == cols); the count is capped at cols, which
      // bounds the loop.
      if (b.cursor_col < b.cols)
        for (uint32_t i = 0, k = std::min(count(p), b.cols); i < k; ++i)
          b.cursor_col = next_tab_stop(b);
      break;
    case csi::CBT:
      // A missing count means one, as for every other count.
      if (b.cursor_col < b.cols)
        for (uint32_t i = 0, k = std::min(count(p), b.cols); i < k; ++i)
          b.cursor_col = previous_tab_stop(b);
      break;
    case csi::ED:
      erase_in_display(t, n, false);
      break;
    case csi::DECSED:
      erase_in_display(t, n, true);
      break;
    case csi::EL:
      erase_in_line(t, n, false);
      break;
    case csi::DECSEL:
      erase_in_line(t, n, true);
      break;
    case csi::ECH:
      erase_characters(t, count(p));
      break;
    case csi::ICH:
      insert_characters(t, count(p));
      break;
    case csi::DCH:
      delete_characters(t, count(p));
      break;
    case csi::IL:
      insert_lines(t, count(p));
      break;
    case csi::DL:
      delete_lines(t, count(p));
      break;
    case csi::SU:
      scroll_region_up(t, count(p));
      break;
    case csi::SD:
      scroll_region_down(t, count(p));
      break;
    case csi::SL:
      scroll_left(t, count(p));
      break;
    case csi::SR:
      scroll_right(t, count(p));
      break;
    case csi::DECIC:
      insert_columns(t, count(p));
      break;
    case csi::DECDC:
      delete_columns(t, count(p));
      break;
    case csi::REP:
      repeat_last(t, count(p));
      break;
    case csi::DECSTBM:
      set_margins(t, p);
      break;
    case csi::TBC:
      // TBC 0 clears the stop at the cursor and 3 clears all of them; other values do nothing.
      if (n == 0 && b.cursor_col < b.tab_stops.size()) b.tab_stops[b.cursor_col] = 0;
      if (n == 3) std::fill(b.tab_stops.begin(), b.tab_stops.end(), 0);
      break;
    case csi::SCOSC:
      save_cursor(t);
      break;
    case csi::SCORC:
      restore_cursor(t);
      break;
    case csi::DECSCUSR:
      // Negative styles are stored as 0.
      t.presentation.cursor_style = n < 0 ? 0 : static_cast<uint32_t>(n);
      break;
    case csi::DECSCA:
      // 1 sets kProtected in the pen's bg, while 0 and 2 clear it.
      if (n == 1) t.pen.bg |= kProtected;
      if (n == 0 || n == 2) t.pen.bg &= ~kProtected;
      break;
    case csi::DECSTR:
      soft_reset(t);
      break;
    case csi::SGR:
      select_graphic_rendition(t, p);
      break;
    case csi::SM:
      set_ansi_modes(t, p, true);
      break;
    case csi::RM:
      set_ansi_modes(t, p, false);
      break;
    case csi::DECSET:
      for (size_t i = 0; i < p.param_count; ++i) set_dec_mode(t, p.param(i), true);
      break;
    case csi::DECRST:
      for (size_t i = 0; i < p.param_count; ++i) set_dec_mode(t, p.param(i), false);
      break;
    case csi::DA1:
      if (only_zero(p)) reply(t, "\x1b[?1;2c");
      break;
    case csi::DA2:
      if (only_zero(p)) reply(t, "\x1b[>0;276;0c");
      break;
    case csi::DSR:
      if (n == 5) reply(t, "\x1b[0n");
      // The cursor report is 1-based and not adjusted for origin mode: row 4, column 9 replies ESC
      // [5;10R.
      if (n == 6)
        reply(t, "\x1b[" + std::to_string(b.cursor_row + 1) + ";" +
                     std::to_string(b.cursor_col + 1) + "R");
      break;
    case csi::DECDSR:
      if (n == 6)
        reply(t, "\x1b[?" + std::to_string(b.cursor_row + 1) + ";" +
                     std::to_string(b.cursor_col + 1) + "R");
      break;
    case csi::DECRQM_ANSI:
      // Echoes the queried mode number with its ModeReport value, for example 2 when the mode is
      // reset and 0 when it is unknown.
      reply(t, "\x1b[" + std::to_string(n) + ";" +
                   std::to_string(static_cast<uint32_t>(ansi_mode_value(t, n))) + "$y");
      break;
    case csi::DECRQM:
      reply(t, "\x1b[?" + std::to_string(n) + ";" +
                   std::to_string(static_cast<uint32_t>(dec_mode_value(t, n))) + "$y");
      break;
    default:
      break;
  }
}

}  // namespace mossbank::term
