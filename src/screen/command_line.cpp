/*
 * Reads the text typed into the prompt box from a rendered screen and answers related questions
 * about that box. read_command finds the prompt row, turns each styled row into cells that carry
 * faint-or-grey and inverse looks taken from SGR sequences, and drops the "❯" glyph with its
 * blank. It reports an empty box when the cursor sits right after the glyph or when the first cell
 * is placeholder-styled. Otherwise it joins the following rows up to a rule row. Width from
 * is_wide_char lets a row be cut at the cursor's column, and the remaining functions compare
 * drafts with the box, detect shell mode and the prompt search, and count the box's rows.
 */
#include "screen/command_line.h"

#include "base/code_ranges.h"
#include "base/text.h"
#include "base/utf8.h"
#include "screen/row_shapes.h"
#include "screen/row_text.h"
#include "screen/screen_pattern.h"
#include "screen/slash_popups.h"
#include "screen/styled_rows.h"
#include "screen/text_utils.h"

namespace mossbank::screen {

namespace {

// The title may be indented by up to four blanks and must be followed by a "·" separator or end
// the row.
constinit const ScreenPattern prompt_search_title_pattern{
    "^{js_space}{0,4}Search prompts(?:{js_space}·|$)"};
constexpr std::string_view kPromptSearchFooter = "Enter to use · Esc to cancel";

// East Asian Wide and Fullwidth, folded into ranges.
constexpr CodeRange kWide[] = {
#include "screen/command_line_wide.inc"
};

// The check runs at compile time, so a badly ordered or overlapping include fails the build.
static_assert(sorted_and_apart(kWide), "the wide ranges must be sorted and apart");

}  // namespace

bool is_wide_char(char32_t c) {
  // Code points below U+1100 are answered as narrow without consulting the table.
  if (c < 0x1100) return false;
  return in_code_ranges(kWide, c);
}

std::vector<CommandCell> styled_row_cells(std::span<const std::string> rows, size_t row,
                                          std::optional<ScreenCursor> cursor, bool cut_at_cursor) {
  std::vector<CommandCell> cells;
  if (row >= rows.size()) return cells;
  const std::string_view text = rows[row];
  HintLook look;
  std::vector<std::string_view> tokens;
  auto add_text = [&](std::string_view piece) {
    for (size_t pos = 0; pos < piece.size();) {
      const char32_t c = next_char(piece, pos);
      cells.push_back(CommandCell{static_cast<uint32_t>(c), look.faint || look.grey, look.inverse});
    }
  };
  // Plain text becomes cells in the current look. Only SGR sequences (ending in "m") change the
  // look, and substr drops the two-byte "ESC[" and the final "m".
  for_each_csi(text, add_text, [&](std::string_view csi) {
    if (csi.back() == 'm')
      apply_hint_look(look, csi.substr(2, csi.size() - 3), std::nullopt, tokens);
  });

  // Cells are kept while the width before them is below the cursor column, with wide cells
  // counting two. For cursor column 3 and cells "a", a wide char, "b", the widths run 0 then 1
  // then 3, so "a" and the wide char are kept.
  if (cut_at_cursor && cursor && cursor->row == row) {
    size_t width = 0, keep = 0;
    while (keep < cells.size() && width < cursor->column) {
      width += is_wide_char(cells[keep].codepoint) ? 2 : 1;
      ++keep;
    }
    cells.resize(keep);
  }
  return cells;
}

std::string cells_to_string(std::span<const CommandCell> cells) {
  std::string out;
  for (const CommandCell& cell : cells) {
    // Placeholder cells are dropped, and surrogates or code points above U+10FFFF are skipped
    // rather than encoded.
    if (cell.placeholder) continue;
    if (cell.codepoint <= 0x10FFFF && !(cell.codepoint >= 0xD800 && cell.codepoint <= 0xDFFF)) {
      append_utf8(out, cell.codepoint);
    }
  }
  return out;
}

bool cursor_at_prompt_start(std::string_view screen, size_t cursor_column, size_t cursor_row) {
  // The rows keep their trailing blanks: the row tests do not look at them,
  // and the glyph is measured with them (an empty prompt is "❯ " with the
  // cursor after the blank).
  const std::vector<std::string> rows = split_lines(strip_escapes(screen));
  std::optional<size_t> prompt = find_prompt_row(rows, false);
  if (!prompt || *prompt != cursor_row) return false;
  // A prompt row is "❯" and a blank, or "❯" alone.
  const bool blank = rows[*prompt].size() > std::string_view("❯").size();
  // "❯ " is four bytes and "❯" three, so a prompt row with a blank expects the cursor at column 2
  // and one without at column 1.
  return cursor_column == (blank ? 2u : 1u);
}

std::string read_command(std::string_view styled_screen, const CommandRead& how) {
  const std::optional<ScreenCursor>& cursor = how.cursor;
  const bool cut_at_cursor = how.cut_at_cursor;
  const std::vector<std::string> plain = screen_text_rows(styled_screen);
  const std::vector<std::string> styled = split_lines(styled_screen);
  std::optional<size_t> prompt = find_prompt_row(plain, how.shell_mode);
  if (!prompt) return std::string();
  const bool glyph = starts_with(plain[*prompt], "❯");
  if (cursor && glyph && cursor_at_prompt_start(styled_screen, cursor->column, cursor->row)) {
    return std::string();  // whatever follows the glyph is a hint
  }

  std::vector<CommandCell> cells = styled_row_cells(styled, *prompt, cursor, cut_at_cursor);
  if (!cells.empty() && cells[0].codepoint == U'❯') {
    size_t drop = 1;
    // The glyph is dropped together with one blank after it, if present.
    if (cells.size() > 1 && is_js_space(cells[1].codepoint)) drop = 2;
    cells.erase(cells.begin(), cells.begin() + static_cast<ptrdiff_t>(drop));
    // A faint or grey first cell, or an inverse cursor cell followed by one, means the box shows
    // placeholder text, so the command is empty.
    if (!cells.empty() &&
        (cells[0].placeholder || (cells[0].inverse && cells.size() > 1 && cells[1].placeholder))) {
      return std::string();
    }
  }
  std::vector<std::string> lines = {cells_to_string(cells)};
  // Continuation rows run until the first rule row, with up to two leading blanks of indent
  // removed.
  for (size_t r = *prompt + 1; r < plain.size() && !is_rule_row(plain[r]); ++r) {
    std::string line = cells_to_string(styled_row_cells(styled, r, cursor, cut_at_cursor));
    if (starts_with(line, "  ")) {
      line.erase(0, 2);
    } else if (starts_with(line, " ")) {
      line.erase(0, 1);
    }
    lines.push_back(std::move(line));
  }
  return std::string(js_trim(join(lines, "\n")));
}

bool is_shell_mode_prompt(std::string_view screen) {
  const std::vector<std::string> rows = screen_text_rows(screen);
  // The scan runs upward and stops at k = 1 so that k - 1 stays valid. A prompt marker row found
  // first rules out shell mode, and a shell row needs a rule directly above it and any rule below
  // it.
  for (size_t k = rows.size(); k-- > 1;) {
    if (is_prompt_marker_row(rows[k])) return false;
    if (!is_shell_mode_row(rows[k]) || !is_rule_row(rows[k - 1])) continue;
    for (size_t below = k + 1; below < rows.size(); ++below) {
      if (is_rule_row(rows[below])) return true;
    }
  }
  return false;
}

bool is_prompt_search(std::string_view screen) {
  const std::vector<std::string> rows = screen_text_rows(screen);
  bool title = false, footer = false;
  for (const std::string& row : rows) {
    // The cheap substring test runs before the pattern match.
    title = title || (row.find("Search prompts") != std::string::npos &&
                      prompt_search_title_pattern.is_match(row));
    footer = footer || row.find(kPromptSearchFooter) != std::string::npos;
  }
  return title && footer;
}

bool is_shell_text(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    // Leading Unicode spaces are skipped, so "  !ls" counts as shell text.
    if (!is_unicode_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos).starts_with('!');
}

std::string strip_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    if (!is_unicode_space(next_code_point(text, pos))) out.append(text.substr(start, pos - start));
  }
  return out;
}

bool text_in_command_line(std::string_view draft, std::string_view screen) {
  const std::string command = strip_white_space(read_command(screen));
  if (command.empty()) return false;
  for (const std::string& line : split_lines(draft)) {
    const std::string squashed = strip_white_space(line);
    // Blank draft lines are skipped, and any other line found inside the command, compared without
    // whitespace, is enough.
    if (!squashed.empty() && command.find(squashed) != std::string::npos) return true;
  }
  return false;
}

size_t claude_box_rows(std::string_view screen) {
  const std::vector<std::string> rows = screen_text_rows(screen);
  const std::optional<size_t> prompt = find_prompt_row(rows, false);
  if (!prompt) return 0;
  // The count runs from the prompt row to the next rule row, so a prompt at row 10 and a rule at
  // row 13 give 3. With no rule below, the count is 1.
  for (size_t k = *prompt + 1; k < rows.size(); ++k)
    if (is_rule_row(rows[k])) return k - *prompt;
  return 1;
}

bool command_line_shows(std::string_view screen, const CommandRead& how, std::string_view text) {
  return box_text_shows(read_command(screen, how), text);
}

bool box_text_shows(std::string_view box_text, std::string_view text) {
  const std::string command = strip_white_space(box_text);
  // A pasted-text marker counts as showing any text.
  return command == strip_white_space(text) || pasted_marker_pattern.is_match(command);
}

bool text_left_behind(std::string_view screen, std::string_view text, std::string_view command) {
  const std::string ending = " " + std::string(command);
  for (const std::string& row : split_lines(screen)) {
    const std::string_view trimmed = trim_end_js(row);
    // A row left behind either ends with a blank and the command, or trimmed equals the text.
    if (trimmed.ends_with(ending) || js_trim(row) == text) return true;
  }
  return false;
}

}  // namespace mossbank::screen
