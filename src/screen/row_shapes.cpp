/*
 * Classifies single screen rows by shape: horizontal rules, prompt rows, frame, dashed and
 * box-edge rows. It also strips side bars and box borders from row text. Most tests decode UTF-8
 * through next_char, leading_run or all_chars, while side_bar_length compares raw bytes. The two
 * prompt finders scan a row list from the bottom and pair a prompt row with the rule row directly
 * above it.
 */
#include "screen/row_shapes.h"

#include <algorithm>

#include "base/text.h"
#include "screen/row_text.h"

namespace mossbank::screen {

// At least 8 leading light or heavy horizontal lines; any text may follow.
bool is_rule_row(std::string_view row) {
  return leading_run(row, [](char32_t c) { return c == U'─' || c == U'━'; }).second >= 8;
}

// Unlike is_rule_row, only light lines count, they must fill the whole row, and the minimum is the
// caller's; an empty row passes only when min_length is 0.
bool is_bare_rule_row(std::string_view row, size_t min_length) {
  const auto [bytes, count] = leading_run(row, [](char32_t c) { return c == U'─'; });
  return bytes == row.size() && count >= min_length;
}

bool has_rule_run(std::string_view row) {
  // Every rule character starts with the byte E2: a row without one has none.
  if (row.find('\xE2') == std::string_view::npos) return false;
  // Counts consecutive rule characters anywhere in the row, resetting on any other character; six
  // in a row is enough.
  size_t run = 0;
  for (size_t pos = 0; pos < row.size();) {
    const char32_t c = next_char(row, pos);
    run = c == U'─' || c == U'━' || c == U'═' || c == U'▔' ? run + 1 : 0;
    if (run >= 6) return true;
  }
  return false;
}

// The first character must be one of the glyphs, and the rest of the row must pass
// at_blank_or_end.
bool is_prompt_row(std::string_view row, std::u32string_view glyphs) {
  if (row.empty()) return false;
  size_t pos = 0;
  const char32_t first = next_char(row, pos);
  return glyphs.find(first) != std::u32string_view::npos && at_blank_or_end(row.substr(pos));
}

// Besides the three glyphs, accepts a tag of one to three characters in parentheses followed by
// ">", as in "(abc)>".
bool is_agent_prompt_row(std::string_view row) {
  if (is_prompt_row(row, U">›❯")) return true;
  if (!starts_with(row, "(")) return false;
  size_t pos = 1, chars = 0;
  // The loop may read a fourth character, which sets chars to 4 and fails the test below, so long
  // tags cost no further decoding.
  while (pos < row.size() && row[pos] != ')' && chars <= 3) {
    next_char(row, pos);
    ++chars;
  }
  return chars >= 1 && chars <= 3 && starts_with(row.substr(pos), ")>") &&
         at_blank_or_end(row.substr(pos + 2));
}

bool is_shell_mode_row(std::string_view row) {
  return starts_with(row, "!") && at_blank_or_end(row.substr(1));
}

bool is_prompt_marker_row(std::string_view row) {
  // On an all-blank row find_first_not_of gives npos, which min clamps to the size, emptying the
  // view.
  row.remove_prefix(std::min(row.find_first_not_of(" \t"), row.size()));
  return starts_with(row, "❯") || starts_with(row, "›") || starts_with(row, "▶");
}

// Scans from the bottom so the lowest prompt wins; k stops at 1 because the row above it must be a
// rule.
std::optional<size_t> find_prompt_row(std::span<const std::string> rows, bool shell_mode) {
  for (size_t k = rows.size(); k-- > 1;) {
    const bool prompt = is_prompt_row(rows[k]) || (shell_mode && is_shell_mode_row(rows[k]));
    if (prompt && is_rule_row(rows[k - 1])) return k;
  }
  return std::nullopt;
}

// Only the lowest marker or shell-mode row is judged; if it has no rule above, the search ends
// without looking higher. A marker row must also be a full prompt row, and a shell-mode row needs
// a rule somewhere below it.
std::optional<size_t> find_open_prompt_row(std::span<const std::string> rows, bool shell_mode) {
  for (size_t k = rows.size(); k-- > 0;) {
    const bool marker = is_prompt_marker_row(rows[k]);
    if (!marker && !(shell_mode && is_shell_mode_row(rows[k]))) continue;
    if (k == 0 || !is_rule_row(rows[k - 1])) return std::nullopt;
    if (marker) return is_prompt_row(rows[k]) ? std::optional<size_t>(k) : std::nullopt;
    for (size_t below = k + 1; below < rows.size(); ++below) {
      if (is_rule_row(rows[below])) return k;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// A row of only blanks counts as a frame row, as long as it isn't empty.
bool is_frame_row(std::string_view row) {
  static constexpr std::u32string_view frame = U"-─━═╌┄┈╭╮╰╯┌┐└┘├┤┬┴┼╔╗╚╝▀▄╹";
  return !row.empty() && all_chars(row, [](char32_t c) {
    return is_js_space(c) || frame.find(c) != std::u32string_view::npos;
  });
}

bool is_dashed_row(std::string_view row) {
  return !row.empty() && all_chars(row, [](char32_t c) {
    return is_js_space(c) || c == U'╌' || c == U'┄' || c == U'┈' || c == U'-';
  });
}

// A corner, any run of horizontal lines, then at most one closing end: "╭──╮" and "╭──" pass,
// while "╭──x" and "╭──╮x" fail.
bool is_box_edge_row(std::string_view row) {
  static constexpr std::u32string_view corners = U"┌└├╭╰", ends = U"┐┘┤╮╯";
  if (row.empty()) return false;
  size_t pos = 0;
  if (corners.find(next_char(row, pos)) == std::u32string_view::npos) return false;
  pos += leading_run(row.substr(pos), [](char32_t c) {
           return c == U'─' || c == U'━' || c == U'╌';
         }).first;
  if (pos < row.size() && ends.find(next_char(row, pos)) == std::u32string_view::npos) {
    return false;
  }
  return pos == row.size();
}

// Padded rows end in many blanks, so those are tested first, byte by byte.
size_t side_bar_length(std::string_view text, bool at_start) {
  if (text.empty()) return 0;
  const char edge = at_start ? text.front() : text.back();
  // A blank counts as a one-byte bar, so padding is peeled one byte per call. The three-byte
  // strings are the UTF-8 forms of the vertical bar glyphs.
  if (edge == ' ' || edge == '\t') return 1;
  if (text.size() < 3) return 0;
  const std::string_view three = at_start ? text.substr(0, 3) : text.substr(text.size() - 3);
  return three == "│" || three == "┃" || three == "║" ? 3 : 0;
}

// All bars and blanks at the start go first, then those at the end, so "│ text │  " becomes
// "text".
std::string_view trim_side_bar_ends(std::string_view text) {
  for (size_t n; (n = side_bar_length(text, true)) != 0;) text.remove_prefix(n);
  for (size_t n; (n = side_bar_length(text, false)) != 0;) text.remove_suffix(n);
  return text;
}

// Unlike trim_side_bar_ends, this decodes characters and treats every js space as an edge. end
// marks the byte just past the last non-edge character, so text made only of edges gives an empty
// view.
std::string_view trim_box_text(std::string_view text) {
  auto edge = [](char32_t c) { return is_js_space(c) || c == U'│' || c == U'┃'; };
  const size_t start = leading_run(text, edge).first;
  size_t end = start;
  for (size_t pos = start; pos < text.size();) {
    if (!edge(next_char(text, pos))) end = pos;
  }
  return text.substr(start, end - start);
}

}  // namespace mossbank::screen
