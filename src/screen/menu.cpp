/*
 * Reads option menus out of styled terminal text. trim_side_bars turns the screen into TrimmedRows
 * with box bars and end blanks cut and a character offset for each. read_numbered_block walks
 * those rows bottom-up for an aligned run of numbered options counting down to 1, parsing each row
 * with numbered_option. selected_option_index decides the selection from marker, highlight or
 * colour, and frame_rows gathers the question above. A reader turns a block into a PartialMenu
 * with numbered_block_menu and hands it to finish_menu, which slices the screen rows and fills the
 * menu text.
 */
#include "screen/menu.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/text.h"
#include "base/utf8.h"
#include "screen/row_shapes.h"
#include "screen/row_text.h"
#include "screen/screen_pattern.h"
#include "screen/text_utils.h"

namespace mossbank::screen {

namespace {

// Group 1 is an optional single non-blank marker followed by blanks, group 2 the one- or two-digit
// number, then "." or ")", at least one blank, and group 3 the label, which must start with a
// non-blank. So "1.Yes" and "1. " fail, and "123." fails because "1" taken as a marker is not
// followed by a blank.
constinit const ScreenPattern numbered_option_pattern{
    "^(?:({js_nonspace}){js_space}+)?([0-9]{1,2})[.)]{js_space}+({js_nonspace}.*)$"};
// The lazy group 1 ends at the first run of two or more blanks, so "Allow   once  more" splits
// into "Allow" and "once  more".
constinit const ScreenPattern label_hint_pattern{
    "^(.*?{js_nonspace}){js_space}{2,}({js_nonspace}.*)$"};
// Group 1 needs a non-blank before the parentheses, so a bare "(y)" gives no key; the blanks
// before "(" may be none, as in "Yes(y)".
constinit const ScreenPattern key_suffix_pattern{
    "^(.*{js_nonspace}){js_space}*\\((y|n|a|d|esc|Esc)\\)$"};
// Matched against the lower-cased label and anchored at both ends, so "3. type something." and
// "other" match but "other options" does not.
constinit const ScreenPattern inline_choice_pattern{
    "^([0-9]{1,2}[.)]{js_space}*)?(type something\\.?|other|type your (own )?answer( here)?\\.?)$"};
// Unanchored: any of these phrases anywhere in the lower-cased label marks an option that asks for
// instructions afterwards.
constinit const ScreenPattern after_choice_pattern{
    "tell [0-9A-Za-z_]+ what to do|suggest changes|what to do (differently|instead)"};
// Matches "esc" or "escape" in any case between ASCII word boundaries, and takes a following
// "scrollback" (with optional colon and blanks) into the same match so has_esc_hint can tell it
// apart; "escalate" fails at the boundary after "esc".
constinit const ScreenPattern esc_hint_pattern{
    "(?-u:\\b)[Ee][Ss][Cc](?:[Aa][Pp][Ee])?(?-u:\\b)(?:{js_space}*:?{js_space}*"
    "[Ss][Cc][Rr][Oo][Ll][Ll][Bb][Aa][Cc][Kk])?"};

// Also how many rows below the last option are searched for its continuation rows.
constexpr size_t kMaxGap = 3;      // rows between two options of a block
constexpr size_t kFrameRows = 12;  // rows collected above a menu

// Whether a numbered option's number can start where the pattern wants it:
// at the start, or after one character and blanks.
bool may_be_numbered(std::string_view row) {
  auto digit = [](std::string_view t) { return !t.empty() && t[0] >= '0' && t[0] <= '9'; };
  if (digit(row)) return true;
  if (row.empty()) return false;
  size_t pos = 0;
  // Steps over one whole character, which may be a multi-byte marker such as ❯, before looking for
  // the blanks.
  next_char(row, pos);
  const auto [bytes, blanks] = leading_run(row.substr(pos), is_js_space);
  // "❯ 1. Yes" passes; "1.Yes" passes too, since only the regex checks what follows the number.
  return blanks > 0 && digit(row.substr(pos + bytes));
}

// Code points above 0x10FFFF and surrogates give an empty string rather than invalid UTF-8.
std::string to_utf8(char32_t c) {
  std::string out;
  if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) append_utf8(out, c);
  return out;
}

}  // namespace

MenuOption new_menu_option(std::string_view label, std::optional<char32_t> key) {
  MenuOption option;
  option.label = std::string(label);
  // A key given as a code point becomes its UTF-8 text: U'n' gives "n".
  if (key) option.key = to_utf8(*key);
  return option;
}

// An empty title still leaves the first "\n", so an untitled menu's text starts with a newline;
// "Continue…" goes in as "Continue".
void menu_text(Menu& menu) {
  std::string text = menu.title;
  for (const MenuOption& option : menu.options) {
    text += '\n';
    text += trim_trailing_dots(option.label);
  }
  menu.text = std::move(text);
}

std::vector<TrimmedRow> trim_side_bars(std::string_view styled) {
  std::vector<StyledRow> styled_rows = read_styled_rows(styled);
  std::vector<TrimmedRow> rows;
  rows.reserve(styled_rows.size());
  for (size_t k = 0; k < styled_rows.size(); ++k) {
    TrimmedRow& out = rows.emplace_back();
    out.row = std::move(styled_rows[k]);
    out.index = k;
    const std::string_view text = out.row.text;
    size_t start = 0, lead_chars = 0;
    // Each front step of side_bar_length counts as one character of offset; "│ ❯ Yes" ends with
    // offset 2.
    for (size_t n; (n = side_bar_length(text.substr(start), true)) != 0; start += n) ++lead_chars;
    size_t end = text.size();
    // Alternates cutting trailing spaces and tabs with cutting one trailing bar until neither
    // applies, so "b  ║  │" plus padding comes down to "b"; no-break spaces are not cut here.
    while (end > start) {
      // The blanks a padded row ends in go at once, then a bar if any.
      const size_t kept = text.substr(start, end - start).find_last_not_of(" \t");
      end = kept == std::string_view::npos ? start : start + kept + 1;
      const size_t n = end > start ? side_bar_length(text.substr(start, end - start), false) : 0;
      if (n == 0) break;
      end -= n;
    }
    out.trimmed = std::string(text.substr(start, end - start));
    // A row with nothing left reports its full length in characters, so "│  \t " gives 5.
    out.offset = out.trimmed.empty() ? char_count(text) : lead_chars;
  }
  return rows;
}

std::optional<NumberedOption> numbered_option(std::string_view row, std::u32string_view markers) {
  // A cheap check that keeps the regex off most rows.
  if (!may_be_numbered(row)) return std::nullopt;
  std::optional<Match> m = numbered_option_pattern.find(row);
  if (!m) return std::nullopt;
  NumberedOption option;
  if (std::optional<std::string_view> marker = m->group(1)) {
    size_t pos = 0;
    const char32_t c = next_char(*marker, pos);
    // A row led by any other marker is rejected outright, not read as an unmarked option.
    if (markers.find(c) == std::u32string_view::npos) return std::nullopt;
    option.marker = c;
  }
  const std::string_view number = *m->group(2);
  // At most two digits were matched, so the number fits and from_chars cannot fail here.
  std::from_chars(number.data(), number.data() + number.size(), option.number);
  option.label = std::string(*m->group(3));
  // With a marker the column is the number's character position, 2 in "❯ 1. Yes" and 3 in "›  12.
  // Twelve"; without one the number starts the row, so 0.
  option.column = option.marker ? find_in_text(row, number) : 0;
  return option;
}

std::pair<std::string, std::string> split_label_hint(std::string_view text) {
  if (std::optional<Match> m = label_hint_pattern.find(text)) {
    return {std::string(*m->group(1)), std::string(*m->group(2))};
  }
  // Without a two-blank gap the whole text is trimmed the JavaScript way and the hint is empty.
  return {std::string(js_trim(text)), std::string()};
}

MenuOption hinted_option(std::string_view text) {
  auto [label, hint] = split_label_hint(text);
  MenuOption option = new_menu_option(label);
  if (!hint.empty()) option.detail = std::move(hint);
  return option;
}

std::pair<std::string, std::optional<std::string>> key_suffix(std::string_view text) {
  // Trimmed first so " Yes (Esc) " still ends in the parentheses; the key comes back lower-cased
  // as "esc".
  text = js_trim(text);
  if (std::optional<Match> m = key_suffix_pattern.find(text)) {
    return {std::string(*m->group(1)), ascii_lower(*m->group(2))};
  }
  return {std::string(text), std::nullopt};
}

std::optional<FreeText> free_text_kind(std::string_view label) {
  // Lower-cased first since both patterns are written in lower case; the in-place kind wins when
  // both match.
  const std::string lower = ascii_lower(label);
  if (inline_choice_pattern.is_match(lower)) return FreeText::in_place;
  if (after_choice_pattern.is_match(lower)) return FreeText::after;
  return std::nullopt;
}

bool has_esc_hint(std::string_view text) {
  // One match ending in "scrollback" is passed over, but any other match makes it a hint, so "Esc
  // to cancel · esc: scrollback" has one.
  for (const Match& m : esc_hint_pattern.find_all(text)) {
    const std::string lower = ascii_lower(m.str());
    // 10 is the length of "scrollback".
    if (lower.size() >= 10 && lower.compare(lower.size() - 10, 10, "scrollback") == 0) continue;
    return true;
  }
  return false;
}

std::string join_row_texts(std::span<const TrimmedRow> rows, std::optional<size_t> after,
                           std::optional<size_t> end) {
  std::vector<std::string> parts;
  const size_t stop = std::min(end.value_or(rows.size()), rows.size());
  // Starts just below row after and stops after three non-empty texts; blank rows are passed over
  // and do not count.
  for (size_t k = after ? *after + 1 : 0; k < stop && parts.size() < 3; ++k) {
    if (!rows[k].trimmed.empty()) parts.push_back(rows[k].trimmed);
  }
  return join(parts, " · ");
}

size_t find_in_text(std::string_view text, std::string_view part) {
  const size_t at = text.find(part);
  // The byte position of the match becomes a character position; no match gives the text's length
  // in characters.
  return char_offset_of_byte(text, at == std::string_view::npos ? text.size() : at);
}

// The words of each closed set of a menu, in the order of its enum.
constexpr std::string_view kNavigationNames[] = {"arrows", "number", "key", "tab"};
// Each table is indexed by the enum's value; these checks fail the build when an enumerator is
// added without its entry.
static_assert(std::size(kNavigationNames) == size_t(NavigationKind::tab) + 1);
constexpr std::string_view kFreeTextNames[] = {"inline", "after"};
static_assert(std::size(kFreeTextNames) == size_t(FreeText::after) + 1);
constexpr int kCancelCodes[] = {1, 2};
static_assert(std::size(kCancelCodes) == size_t(MenuCancel::none) + 1);

std::string_view navigation_name(NavigationKind kind) { return kNavigationNames[size_t(kind)]; }

std::string_view free_text_name(FreeText kind) { return kFreeTextNames[size_t(kind)]; }

int menu_cancel_code(MenuCancel cancel) { return kCancelCodes[size_t(cancel)]; }

std::string_view selection_by_name(SelectionBy by) {
  switch (by) {
    case SelectionBy::marker:
      return "marker";
    case SelectionBy::highlight:
      return "highlight";
    case SelectionBy::colour:
      return "colour";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

bool differs_in_style(std::span<const OptionLook> looks, size_t index) {
  size_t same = 0;
  // Counts the looks whose lead colour equals this one, itself included; two looks without a
  // colour compare equal.
  for (const OptionLook& look : looks) same += look.lead_fg == looks[index].lead_fg;
  return same == 1;
}

std::optional<SelectedOption> selected_option_index(std::span<const OptionLook> looks) {
  // Scans from the bottom so the lowest marked option wins when several show a marker.
  for (size_t k = looks.size(); k-- > 0;) {
    if (looks[k].has_marker) return SelectedOption{k, SelectionBy::marker};
  }
  // only_index gives none when two or more rows are highlighted, so the search falls through to
  // colour.
  if (auto k = only_index(looks.size(), [&](size_t i) { return looks[i].lead_marked; })) {
    return SelectedOption{*k, SelectionBy::highlight};
  }
  if (looks.size() > 2) {
    if (auto k = only_index(looks.size(), [&](size_t i) { return differs_in_style(looks, i); })) {
      return SelectedOption{*k, SelectionBy::colour};
    }
  }
  return std::nullopt;
}

std::pair<std::string, size_t> frame_rows(std::span<const TrimmedRow> rows, size_t first_option_row,
                                          const FrameRules& rules) {
  // Collected bottom-up.
  std::vector<size_t> kept;
  // Counts consecutive collected blank rows; a non-empty row resets it.
  size_t blank_run = 0;
  // Starts just above the first option and stops at the top or once twelve rows are kept; skipped
  // rows do not count towards twelve.
  for (size_t r = std::min(first_option_row, rows.size()); r-- > 0 && kept.size() < kFrameRows;) {
    const TrimmedRow& row = rows[r];
    // A box-drawing row in either the trimmed or the raw text ends the walk, so a dialog's top
    // edge bounds its question.
    if (is_frame_row(row.trimmed) || is_frame_row(row.row.text)) break;
    if (rules.stop && rules.stop(row.trimmed)) break;
    if (rules.skip && rules.skip(row.trimmed)) continue;
    kept.push_back(r);
    if (!row.trimmed.empty()) {
      blank_run = 0;
    } else if (rules.max_blank_run && ++blank_run >= *rules.max_blank_run) {
      break;
    }
  }
  while (!kept.empty() && rows[kept.back()].trimmed.empty()) kept.pop_back();
  while (!kept.empty() && rows[kept.front()].trimmed.empty()) kept.erase(kept.begin());
  // kept runs bottom-up, so front() is the lowest row and back() the top one; after the two trims
  // both ends are non-empty.
  if (kept.empty()) return {std::string(), first_option_row};
  // The smallest offset among non-empty rows becomes column zero: a row at offset 3 beside rows at
  // 2 gets one leading blank.
  size_t indent = SIZE_MAX;
  for (size_t r : kept) {
    if (!rows[r].trimmed.empty()) indent = std::min(indent, rows[r].offset);
  }
  std::string text;
  // Walks kept backwards to write the rows top to bottom.
  for (size_t k = kept.size(); k-- > 0;) {
    const TrimmedRow& row = rows[kept[k]];
    if (k + 1 != kept.size()) text += '\n';
    if (row.offset > indent) text.append(row.offset - indent, ' ');
    text += row.trimmed;
  }
  return {std::move(text), kept.back()};
}

MenuOption NumberedBlock::menu_option(size_t k) const {
  const Entry& entry = entries[k];
  // The hint is split off before the key suffix, so a "(y)" is only read at the end of the label
  // part.
  auto [label, hint] = split_label_hint(entry.option.label);
  auto [final_label, key] = key_suffix(label);
  MenuOption option;
  // Rebuilt as "N. " plus the label, dropping any marker and the key suffix.
  option.label = std::to_string(entry.option.number) + ". " + final_label;
  // Rows keep the no-break spaces some agents pad with: each part is trimmed
  // the JavaScript way before the parts are joined.
  std::vector<std::string> detail;
  auto add_part = [&](std::string_view part) {
    part = js_trim(part);
    if (!part.empty()) detail.emplace_back(part);
  };
  add_part(hint);
  for (const std::string& row : entry.continuation) add_part(row);
  // Hint first, then each continuation row, joined by single blanks; empty parts are dropped, so
  // an option with neither gets no detail.
  if (!detail.empty()) option.detail = join(detail, " ");
  option.key = std::move(key);
  option.kind = free_text_kind(final_label);
  return option;
}

std::vector<MenuOption> NumberedBlock::menu_options() const {
  std::vector<MenuOption> options;
  for (size_t k = 0; k < entries.size(); ++k) options.push_back(menu_option(k));
  return options;
}

std::optional<NumberedBlock> read_numbered_block(std::span<const TrimmedRow> rows,
                                                 std::u32string_view markers) {
  // Rows above the window are never looked at, neither as candidates nor while walking up.
  const size_t window = menu_window_start(rows.size());
  // Each row from the bottom up is tried as the lowest option of a block; the first complete block
  // is returned, so the lowest block wins.
  for (size_t start = rows.size(); start-- > window;) {
    std::optional<NumberedOption> lowest = numbered_option(rows[start].trimmed, markers);
    if (!lowest || lowest->number == 0) continue;
    // The screen column every option of the block must share: the number's position for a marked
    // row, the row's offset for an unmarked one.
    const size_t column = lowest->column + rows[start].offset;
    // The number wanted on the next option row above; number is at least 1 here, so this cannot
    // wrap.
    uint64_t expected = lowest->number - 1;
    std::vector<NumberedBlock::Entry> entries;  // bottom-up
    entries.push_back({std::move(*lowest), start, {}});
    bool complete = expected == 0;
    size_t gap = 0;
    // Walks up until the count reaches 1, the window's first row is passed, or more than kMaxGap
    // rows in a row fail to match.
    for (size_t r = start; !complete && r > window;) {
      --r;
      std::optional<NumberedOption> o = numbered_option(rows[r].trimmed, markers);
      // "   2. b" above "  3. c" is one column off, so it counts as a gap row like any other.
      if (o && o->number == expected && o->column + rows[r].offset == column) {
        entries.push_back({std::move(*o), r, {}});
        gap = 0;
        complete = --expected == 0;
      } else if (rows[r].trimmed == "↑") {
        complete = true;  // a scrolled list: its first options are hidden
      } else if (++gap > kMaxGap) {
        break;
      }
    }
    // An incomplete candidate is dropped and the search resumes one row up, so "7. seven" with no
    // 6 nearby does not hide a 1 and 2 above it.
    if (!complete) continue;

    NumberedBlock block;
    block.entries.assign(entries.rbegin(), entries.rend());
    block.first_row = block.entries.front().row;
    block.last_row = block.entries.back().row;
    // A continuation row is non-empty and indented past the block's column.
    auto continues = [&](size_t r) { return !rows[r].trimmed.empty() && rows[r].offset > column; };
    for (size_t k = 0; k < block.entries.size(); ++k) {
      NumberedBlock::Entry& entry = block.entries[k];
      // An option owns the rows down to the next option; the last one reaches at most kMaxGap rows
      // further, clamped to the screen.
      const size_t end = k + 1 < block.entries.size()
                             ? block.entries[k + 1].row
                             : std::min(entry.row + 1 + kMaxGap, rows.size());
      for (size_t r = entry.row + 1; r < end; ++r) {
        // Blank or less-indented rows are passed over, not taken as an end.
        if (!continues(r)) continue;
        entry.continuation.push_back(rows[r].trimmed);
        if (k + 1 == block.entries.size()) block.last_row = r;
      }
    }
    return block;
  }
  return std::nullopt;
}

std::vector<OptionLook> block_looks(const NumberedBlock& block, std::span<const TrimmedRow> rows) {
  std::vector<OptionLook> looks;
  for (const NumberedBlock::Entry& entry : block.entries) {
    const StyledRow& row = rows[entry.row].row;
    // One look per entry, top to bottom; the colour views refer to strings held in rows, so rows
    // must outlive the result.
    looks.push_back(
        OptionLook{entry.option.marker.has_value(), row.lead_marked,
                   row.lead_fg ? std::optional<std::string_view>(*row.lead_fg) : std::nullopt});
  }
  return looks;
}

std::optional<SelectedOption> selected_option_index(const NumberedBlock& block,
                                                    std::span<const TrimmedRow> rows) {
  return selected_option_index(block_looks(block, rows));
}

std::optional<MarkedBlock> read_marked_block(std::span<const TrimmedRow> rows,
                                             std::u32string_view markers) {
  std::optional<NumberedBlock> block = read_numbered_block(rows, markers);
  if (!block) return std::nullopt;
  std::optional<SelectedOption> selected = selected_option_index(*block, rows);
  // A selection shown only by highlight or colour, or none at all, rejects the block.
  if (!selected || selected->by != SelectionBy::marker) return std::nullopt;
  return MarkedBlock{std::move(*block), selected->index};
}

PartialMenu numbered_block_menu(const NumberedBlock& block, std::optional<size_t> selected,
                                std::string title, std::optional<size_t> title_row,
                                NavigationKind navigation) {
  PartialMenu partial;
  partial.title = std::move(title);
  partial.title_row = title_row;
  partial.options = block.menu_options();
  partial.navigation = navigation;
  partial.first_option_row = block.first_row;
  partial.last_row = block.last_row;
  // An out-of-range index is dropped, leaving selected and selected_row unset.
  if (selected && *selected < block.entries.size()) {
    partial.selected = selected;
    partial.selected_row = block.entries[*selected].row;
  }
  return partial;
}

Menu finish_menu(PartialMenu partial, std::span<const std::string> rows) {
  Menu menu;
  menu.title = std::move(partial.title);
  menu.options = std::move(partial.options);
  if (partial.question && !partial.question->empty()) menu.question = std::move(partial.question);
  menu.navigation = partial.navigation;
  menu.selected = partial.selected;
  menu.cancel = partial.esc ? MenuCancel::by_esc : MenuCancel::none;
  // The title's row widens the slice only when there is a title and its row is known.
  const size_t first = !menu.title.empty() && partial.title_row
                           ? std::min(*partial.title_row, partial.first_option_row)
                           : partial.first_option_row;
  // Copies first..last_row inclusive, clamped to the rows given.
  for (size_t r = first; r <= partial.last_row && r < rows.size(); ++r)
    menu.rows.push_back(rows[r]);
  // Made relative to the first copied row, so a title at 39 and a selection at 45 give 6; a
  // selected row above the slice is dropped.
  if (partial.selected_row && *partial.selected_row >= first) {
    menu.selected_row = *partial.selected_row - first;
  }
  menu.highlight_selection = partial.highlight_selection;
  menu.always_approve_hotkey = partial.highlight_selection && partial.always_approve_hotkey;
  menu_text(menu);
  return menu;
}

Menu finish_menu(PartialMenu partial, std::span<const TrimmedRow> rows) {
  std::vector<std::string> texts;
  // Rows beyond last_row are never read by the other overload, so they are not copied.
  const size_t end = std::min(partial.last_row + 1, rows.size());
  texts.reserve(end);
  for (size_t r = 0; r < end; ++r) texts.push_back(rows[r].row.text);
  return finish_menu(std::move(partial), texts);
}

}  // namespace mossbank::screen
