#include "screen/input_boxes.h"

#include "base/text.h"
#include "screen/agent_profiles.h"
#include "screen/command_line.h"
#include "screen/row_shapes.h"
#include "screen/row_text.h"
#include "screen/text_utils.h"

namespace mossbank::screen {

namespace {

// Rows as the boxes are compared: without trailing blanks. Real Codex
// draws a row of one printed blank between its last input row and its
// status row; read as printed, that row would be taken for the last input
// row and no Codex box would ever be found. So a row of only blanks is
// empty, and is never an input row of a bare box.
std::vector<std::string> box_rows_of(std::string_view text) {
  std::vector<std::string> rows = split_lines(text);
  for (std::string& row : rows) row.resize(trim_row_end(row).size());
  return rows;
}

bool box_is(std::optional<AgentName> agent, InputBoxKind kind) {
  const AgentProfile* profile = agent_profile(agent);
  return profile != nullptr && profile->input_box == kind;
}

// The bare box's rows: cleanup matches replaced in each line (escapes still
// in, so that the pattern can see them), then escapes stripped.
std::vector<std::string> bare_box_rows(const BoxPatterns& set, std::string_view screen) {
  std::string cleaned;
  bool first = true;
  for (const std::string& line : split_lines(screen)) {
    if (!first) cleaned += '\n';
    first = false;
    const bool may_match = set.cleanup_may_match == nullptr || set.cleanup_may_match(line);
    cleaned += may_match ? set.cleanup.replace_all(line, " ") : line;
  }
  return box_rows_of(strip_escapes(cleaned));
}

// The exclusion reads the text without escapes, and so does its quick test:
// a style change inside the words must not hide them.
bool excluded(const BoxPatterns& set, std::string_view screen) {
  if (set.exclusion == nullptr) return false;
  const std::string plain = strip_escapes(screen);
  return (set.exclusion_may_match == nullptr || set.exclusion_may_match(plain)) &&
         set.exclusion->is_match(plain);
}

struct BareBoxScan {
  std::vector<std::string> rows;
  std::optional<size_t> bottom;
  std::optional<InputBox> box;
};

BareBoxScan scan_bare_box(const BoxPatterns& set, std::string_view screen) {
  BareBoxScan scan;
  if (excluded(set, screen)) return scan;
  scan.rows = bare_box_rows(set, screen);
  scan.bottom = find_box_bottom(scan.rows, set.bottom);
  std::optional<std::pair<size_t, size_t>> box = find_box_rows(scan.rows, set, scan.bottom);
  if (!box) return scan;
  std::optional<Match> prefix = set.prompt.find(scan.rows[box->first]);
  const size_t width = prefix && prefix->group(1) ? char_count(*prefix->group(1)) : 0;
  scan.box = InputBox{box->first, box->second,
                      std::string(js_trim(drop_chars(scan.rows[box->second], width)))};
  return scan;
}

// Whether a row below the box's bottom row shows the footer of an empty box.
bool footer_below(const BoxPatterns& set, const BareBoxScan& scan) {
  if (set.footer == nullptr || !scan.bottom) return false;
  for (size_t k = *scan.bottom + 1; k < scan.rows.size(); ++k) {
    if (set.footer->is_match(scan.rows[k])) return true;
  }
  return false;
}

// Antigravity's ruled box: its rules (bare, at least this long), its prompt
// and the indent of its continuation rows. Also read by read_ruled_box below.
constexpr size_t kRuledBoxRule = 20;
bool is_ruled_box_rule(std::string_view row) { return is_bare_rule_row(row, kRuledBoxRule); }
constinit const ScreenPattern ruled_prompt{
    "^(>)(?:[ \\t]|$|\\[Pasted text #[0-9]+(?: \\+[0-9]+ lines?)?\\]$)"};
constinit const ScreenPattern ruled_indent{"^( {2})"};

std::optional<std::pair<size_t, size_t>> ruled_box_bounds(const std::vector<std::string>& rows,
                                                          size_t closing) {
  for (size_t k = closing; k-- > 0;) {
    const std::string& row = rows[k];
    if (ruled_prompt.is_match(row)) {
      if (k == 0 || !is_ruled_box_rule(rows[k - 1])) return std::nullopt;
      return std::pair<size_t, size_t>{k, closing};
    }
    if (row.empty() || ruled_indent.is_match(row)) continue;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<size_t> last_non_empty(const std::vector<std::string>& rows) {
  for (size_t k = rows.size(); k-- > 0;) {
    if (!rows[k].empty()) return k;
  }
  return std::nullopt;
}

}  // namespace

const BoxPatterns* box_patterns_for(std::string_view agent) {
  const AgentProfile* profile = agent_profile(agent);
  return profile != nullptr ? profile->bare_box : nullptr;
}

std::optional<size_t> find_box_bottom(const std::vector<std::string>& rows,
                                      const ScreenPattern& bottom) {
  std::optional<size_t> last = last_non_empty(rows);
  if (!last || *last == 0) return std::nullopt;
  for (size_t k = *last, tested = 0; k >= 1 && tested < 4; --k, ++tested) {
    if (bottom.is_match(rows[k])) return k;
  }
  return std::nullopt;
}

std::optional<std::pair<size_t, size_t>> find_box_rows(const std::vector<std::string>& rows,
                                                       const BoxPatterns& set,
                                                       std::optional<size_t> bottom) {
  if (!bottom) return std::nullopt;
  std::optional<size_t> last;
  for (size_t k = *bottom; k-- > 0;) {
    if (!rows[k].empty()) {
      last = k;
      break;
    }
  }
  if (!last) return std::nullopt;
  if (set.prompt.is_match(rows[*last])) return std::pair<size_t, size_t>{*last, *last};
  if (!set.continuation.is_match(rows[*last])) return std::nullopt;
  size_t k = *last;
  while (k > 0 && set.continuation.is_match(rows[k - 1]) && !set.prompt.is_match(rows[k - 1])) --k;
  if (k == 0 || !set.prompt.is_match(rows[k - 1])) return std::nullopt;
  return std::pair<size_t, size_t>{k - 1, *last};
}

std::optional<InputBox> read_bare_box(std::string_view agent, std::string_view screen) {
  const BoxPatterns* set = box_patterns_for(agent);
  if (set == nullptr) return std::nullopt;
  return scan_bare_box(*set, screen).box;
}

bool has_input_box(std::optional<AgentName> agent, std::string_view screen, bool shell_mode,
                   ApprovalTest is_approval_prompt) {
  const BoxPatterns* set = agent ? box_patterns_for(*agent) : nullptr;
  if (set != nullptr) {
    const BareBoxScan scan = scan_bare_box(*set, screen);
    if (!scan.box) return false;
    const InputBox& box = *scan.box;
    const bool footer = footer_below(*set, scan);
    const bool one_row = box.prompt_row == box.last_row;
    const bool counts = footer
                            ? one_row || !box.text.empty()
                            : (one_row && set->placeholder.is_match(box.text)) || !box.text.empty();
    return counts && !is_approval_prompt(agent, screen);
  }
  if (box_is(agent, InputBoxKind::kClaudePrompt)) return has_claude_prompt_box(screen, shell_mode);
  // A box that is read must be there: while the agent starts, or under its
  // dialogs, keys typed would go nowhere.
  if ((box_is(agent, InputBoxKind::kSide) && !read_side_box(agent, screen)) ||
      (box_is(agent, InputBoxKind::kBetweenRules) && !read_rule_box(agent, screen))) {
    return false;
  }
  return !is_approval_prompt(agent, screen);
}

bool input_box_is_empty(std::optional<AgentName> agent, std::string_view screen) {
  const AgentProfile* profile = agent_profile(agent);
  if (profile == nullptr) return false;
  if (profile->input_box != InputBoxKind::kBare) {
    // Every other box is read whole; only a bare box is told empty by its footer.
    const std::optional<std::string> text = read_input_box(agent, screen);
    return text && text->empty();
  }
  // Only a set with a footer tells an empty box; the placeholder is not
  // asked here.
  const BoxPatterns* set = profile->bare_box;
  if (set == nullptr || set->footer == nullptr) return false;
  const BareBoxScan scan = scan_bare_box(*set, screen);
  return scan.box && scan.box->prompt_row == scan.box->last_row && footer_below(*set, scan);
}

namespace {

// A side box, from the bottom up: the edge, a status row, an empty bar row,
// the input row, another empty bar row.
constinit const ScreenPattern side_bottom_edge{"^[ \\t]*╹▀"};
constinit const ScreenPattern side_empty_bar{"^[ \\t]*┃$"};
constinit const ScreenPattern side_input_row{"^[ \\t]*┃ {2}(.*)$"};

}  // namespace

std::optional<std::string> read_side_box(std::optional<AgentName> agent, std::string_view screen) {
  const AgentProfile* profile = agent_profile(agent);
  if (profile == nullptr || profile->side_box == nullptr) return std::nullopt;
  const SideBoxPatterns& side = *profile->side_box;
  const std::vector<std::string> rows = box_rows_of(strip_escapes(screen));
  std::optional<size_t> edge;
  for (size_t k = rows.size(); k-- > 0;) {
    if (side_bottom_edge.is_match(rows[k])) {
      edge = k;
      break;
    }
  }
  if (!edge || *edge < 4) return std::nullopt;
  const size_t e = *edge;
  if (!side.status_row.is_match(rows[e - 1]) || !side_empty_bar.is_match(rows[e - 2]))
    return std::nullopt;
  if (side_empty_bar.is_match(rows[e - 3])) {
    if (!side_empty_bar.is_match(rows[e - 4])) return std::nullopt;
    return std::string();
  }
  // The input's rows (a long or pasted text takes several) up to the empty
  // bar row above them.
  size_t top = e - 3;
  while (top > 0 && !side_empty_bar.is_match(rows[top - 1])) --top;
  if (top == 0) return std::nullopt;
  std::string text;
  for (size_t k = top; k <= e - 3; ++k) {
    std::optional<Match> m = side_input_row.find(rows[k]);
    if (!m) return std::nullopt;
    if (k != top) text += '\n';
    text += js_trim(*m->group(1));
  }
  if (top == e - 3 && side.placeholder.is_match(text)) text.clear();
  return text;
}

namespace {

// A task row drawn in the ruled box.
constinit const ScreenPattern ruled_task_row{"^\\s*[●○✓✗✕] \\[\\d{2}:\\d{2}:\\d{2}\\]"};

}  // namespace

std::optional<InputBox> read_ruled_box(std::optional<AgentName> agent, std::string_view screen) {
  if (!box_is(agent, InputBoxKind::kRuled)) return std::nullopt;
  const std::vector<std::string> rows = box_rows_of(strip_escapes(screen));
  std::optional<size_t> last = last_non_empty(rows);
  if (!last || *last < 2 || is_ruled_box_rule(rows[*last]) || !is_ruled_box_rule(rows[*last - 1])) {
    return std::nullopt;
  }
  std::optional<std::pair<size_t, size_t>> bounds = ruled_box_bounds(rows, *last - 1);
  if (!bounds) {
    // Task rows between the box and the status row, under a rule of their own.
    size_t k = *last - 1;
    while (k > 0 && ruled_task_row.is_match(rows[k - 1])) --k;
    if (k == *last - 1 || k == 0 || !is_ruled_box_rule(rows[k - 1])) return std::nullopt;
    bounds = ruled_box_bounds(rows, k - 1);
    if (!bounds) return std::nullopt;
  }
  std::string text;
  for (size_t k = bounds->first; k < bounds->second; ++k) {
    if (k != bounds->first) text += '\n';
    const ScreenPattern& prefix = k == bounds->first ? ruled_prompt : ruled_indent;
    std::optional<Match> m = prefix.find(rows[k]);
    text += m ? std::string_view(rows[k]).substr(m->span(1)->end) : std::string_view(rows[k]);
  }
  return InputBox{bounds->first, bounds->second - 1, std::string(js_trim(text))};
}

// The mode lines under the ruled box.
constinit const ScreenPattern ruled_mode_line{"^\\S+ mode: .+ \\(shift\\+tab to cycle\\)$"};
constexpr std::string_view kModeLines[] = {
    "Accept-edits mode: file edits auto-approved (shift+tab to cycle)",
    "Auto mode: edits & safe commands auto-approved (shift+tab to cycle)",
    "Plan mode: research & plan only (shift+tab to cycle)",
};

bool ruled_box_input_empty(std::optional<AgentName> agent, std::string_view screen) {
  std::optional<InputBox> box = read_ruled_box(agent, screen);
  if (!box) return false;
  const std::string& text = box->text;
  if (text.empty() || ruled_mode_line.is_match(text)) return true;
  // A mode line cut short with "..." while the shortcuts hint shows.
  const std::vector<std::string> rows = box_rows_of(strip_escapes(screen));
  const std::string& status = rows[*last_non_empty(rows)];
  if (!starts_with(status, "? for shortcuts") || text.size() < 3 ||
      text.compare(text.size() - 3, 3, "...") != 0) {
    return false;
  }
  const std::string_view cut = std::string_view(text).substr(0, text.size() - 3);
  if (cut.find(" mode: ") == std::string_view::npos) return false;
  for (std::string_view line : kModeLines) {
    if (starts_with(line, cut)) return true;
  }
  return false;
}

bool has_claude_prompt_box(std::string_view screen, bool shell_mode) {
  return find_open_prompt_row(box_rows_of(strip_escapes(screen)), shell_mode).has_value();
}

namespace {

// Copilot's continuation rows under the "❯" row.
constinit const ScreenPattern rule_box_indent{"^ {2}"};

}  // namespace

std::optional<InputBox> read_rule_box(std::optional<AgentName> agent, std::string_view screen) {
  if (!box_is(agent, InputBoxKind::kBetweenRules)) return std::nullopt;
  // From the bottom up: the status row, the closing rule, the input rows,
  // the "❯" prompt row, the opening rule.
  const std::vector<std::string> rows = box_rows_of(strip_escapes(screen));
  std::optional<size_t> status = last_non_empty(rows);
  if (!status || *status < 3 || !is_rule_row(rows[*status - 1])) return std::nullopt;
  const size_t closing = *status - 1;
  size_t prompt = closing;
  while (prompt-- > 1) {
    if (is_prompt_row(rows[prompt])) break;
    if (!rows[prompt].empty() && !rule_box_indent.is_match(rows[prompt])) return std::nullopt;
  }
  if (prompt == 0 || !is_prompt_row(rows[prompt]) || !is_rule_row(rows[prompt - 1]))
    return std::nullopt;
  std::string text;
  for (size_t k = prompt; k < closing; ++k) {
    if (k != prompt) text += '\n';
    std::string_view row = rows[k];
    row.remove_prefix(k == prompt ? std::string_view("❯").size() : std::min<size_t>(row.size(), 2));
    text += row;
  }
  return InputBox{prompt, closing - 1, std::string(js_trim(text))};
}

std::optional<std::string> read_input_box(std::optional<AgentName> agent,
                                          std::string_view marked_screen) {
  const AgentProfile* profile = agent_profile(agent);
  if (profile == nullptr) return std::nullopt;
  switch (profile->input_box) {
    case InputBoxKind::kNone:
      return std::nullopt;
    case InputBoxKind::kClaudePrompt:
      if (!has_claude_prompt_box(marked_screen, false) || is_shell_mode_prompt(marked_screen))
        return std::nullopt;
      return read_command(marked_screen);
    case InputBoxKind::kSide:
      return read_side_box(agent, marked_screen);
    case InputBoxKind::kRuled: {
      std::optional<InputBox> box = read_ruled_box(agent, marked_screen);
      if (!box) return std::nullopt;
      return ruled_box_input_empty(agent, marked_screen) ? std::string() : box->text;
    }
    case InputBoxKind::kBetweenRules: {
      std::optional<InputBox> box = read_rule_box(agent, marked_screen);
      if (!box) return std::nullopt;
      return std::move(box->text);
    }
    case InputBoxKind::kBare: {
      const BoxPatterns& set = *profile->bare_box;
      const BareBoxScan scan = scan_bare_box(set, marked_screen);
      if (!scan.box) return std::nullopt;
      const InputBox& box = *scan.box;
      // Only the placeholder, or the hint that shows under an empty box.
      if (box.text.empty() ||
          (box.prompt_row == box.last_row && set.placeholder.is_match(box.text)) ||
          input_box_is_empty(agent, marked_screen)) {
        return std::string();
      }
      // Every input row, each without its prefix.
      std::string text;
      for (size_t k = box.prompt_row; k <= box.last_row; ++k) {
        const ScreenPattern& prefix = k == box.prompt_row ? set.prompt : set.continuation;
        std::optional<Match> m = prefix.find(scan.rows[k]);
        const size_t width = m && m->group(1) ? char_count(*m->group(1)) : 0;
        if (k != box.prompt_row) text += '\n';
        text += js_trim(drop_chars(scan.rows[k], width));
      }
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace mossbank::screen
