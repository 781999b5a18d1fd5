// Claude Code's screens: its menus are the generic reader's, less what it
// draws over them. Its list overlays (the background tasks) read as menus
// but are no question; a menu whose title reaches up into an overlay above
// it starts below the overlay's "Esc to close"; and its folder-trust
// question comes before the workspace lines it shows above it.
#include <string>
#include <vector>

#include "base/text.h"
#include "screen/agent_readers.h"
#include "screen/row_text.h"
#include "screen/screen_pattern.h"
#include "screen/terminal_reader.h"
#include "screen/text_utils.h"

namespace mossbank::screen {

namespace {

std::string join_lines(const std::vector<std::string>& lines, size_t from, size_t to) {
  return join(std::span(lines).subspan(from, to - from), "\n");
}

// The hint of an overlay that esc closes.
constinit const ScreenPattern esc_to_close_pattern{"(?i)\\besc to close\\b"};

// Claude Code's overlays draw lists that read as menus: none of them is a
// question. An "Esc to close" in the title means a menu's title reached up
// into an overlay drawn above it; the title then starts below that line.
std::optional<Menu> cut_below_closed_overlay(Menu menu) {
  const std::vector<std::string> lines = split_lines(menu.title);
  size_t hint = lines.size();
  for (size_t k = lines.size(); k-- > 0;) {
    if (esc_to_close_pattern.is_match(lines[k])) {
      hint = k;
      break;
    }
  }
  if (hint == lines.size()) return menu;
  if (!claude_overlay(join_lines(lines, 0, hint + 1))) return menu;

  menu.title = std::string(js_trim(join_lines(lines, hint + 1, lines.size())));
  menu_text(menu);
  size_t removed = 0;
  for (size_t k = menu.rows.size(); k-- > 0;) {
    if (esc_to_close_pattern.is_match(menu.rows[k])) {
      removed = k + 1;
      break;
    }
  }
  menu.rows.erase(menu.rows.begin(), menu.rows.begin() + static_cast<std::ptrdiff_t>(removed));
  if (menu.selected_row) {
    menu.selected_row = *menu.selected_row >= removed
                            ? std::optional<size_t>(*menu.selected_row - removed)
                            : std::nullopt;
  }
  return menu;
}

}  // namespace

std::optional<Menu> without_claude_overlays(std::string_view screen, Menu menu) {
  if (claude_overlay(screen, &menu)) return std::nullopt;
  return cut_below_closed_overlay(std::move(menu));
}

// Claude's folder-trust question, drawn on one or more lines.
constinit const ScreenPattern space_run_pattern{"{js_space}+"};
constinit const ScreenPattern trust_question_pattern{
    "Is this a project you created or one you trust\\?|"
    "Do you trust the contents of this project\\?"};
constinit const ScreenPattern trust_first_line_pattern{"^(?:Quick safety check:|Do you trust)"};

Menu read_claude_trust(Menu menu) {
  if (menu.title.find("Accessing workspace:") == std::string::npos) return menu;
  if (!trust_question_pattern.is_match(space_run_pattern.replace_all(menu.title, " "))) return menu;
  if (menu.options.size() != 2) return menu;
  const bool no_exit = menu.options[0].label == "No, exit" || menu.options[1].label == "No, exit";
  const bool yes_trust = menu.options[0].label == "Yes, I trust this folder" ||
                         menu.options[1].label == "Yes, I trust this folder";
  if (!no_exit || !yes_trust) return menu;

  const std::vector<std::string> lines = split_lines(menu.title);
  size_t question = 0;
  while (question < lines.size() && !trust_first_line_pattern.is_match(lines[question])) ++question;
  if (question == 0 || question == lines.size()) return menu;
  menu.title = std::string(js_trim(join_lines(lines, question, lines.size()))) + "\n\n" +
               std::string(js_trim(join_lines(lines, 0, question)));
  menu_text(menu);
  return menu;
}

// Claude's task overlay: its hints and the main task's row.
constinit const ScreenPattern overlay_select_pattern{"↑/↓ to select"};
constinit const ScreenPattern overlay_close_pattern{
    "(?i)\\b(?:esc to close|enter to view|f to foreground)\\b"};
constinit const ScreenPattern main_task_pattern{"^[●○]{js_space}+main$"};

bool claude_overlay(std::string_view screen, const Menu* menu) {
  const std::string text = strip_escapes(screen);
  const std::vector<std::string> lines = split_lines(text);
  const std::string tail = join_lines(lines, lines.size() > 6 ? lines.size() - 6 : 0, lines.size());
  if (!overlay_select_pattern.is_match(tail) || !overlay_close_pattern.is_match(tail)) return false;
  std::optional<Menu> read;
  if (menu == nullptr) {
    read = read_terminal(text);
    if (!read) return false;
    menu = &*read;
  }
  for (const MenuOption& option : menu->options) {
    if (main_task_pattern.is_match(option.label)) return true;
  }
  return false;
}

}  // namespace mossbank::screen
