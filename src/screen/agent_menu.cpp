/*
 * Chooses how an agent's menu is read from its screen. A profile with menu layouts of its own is
 * read only by those layouts, and any other profile, or a name with no profile, goes through the
 * generic terminal reader. The command-center check is read_menu followed by an exact title
 * comparison.
 */
#include "screen/agent_menu.h"

#include <string>

#include "screen/agent_profiles.h"
#include "screen/agent_readers.h"
#include "screen/command_line.h"
#include "screen/terminal_reader.h"
#include "screen/text_utils.h"

namespace mossbank::screen {

namespace {

std::optional<Menu> read_generic_menu(bool claude, std::string_view screen) {
  // The popup's list of earlier prompts is no question.
  if (is_prompt_search(screen)) return std::nullopt;
  // The terminal reader gets the text with escapes stripped, while the prompt-search check above
  // and the overlay filter below are given the raw screen.
  const std::string text = strip_escapes(screen);
  std::optional<Menu> menu = read_terminal(text);
  if (!menu) return std::nullopt;
  menu = read_claude_trust(std::move(*menu));
  if (!claude) return menu;
  return without_claude_overlays(screen, std::move(*menu));
}

}  // namespace

std::optional<Menu> read_menu(std::optional<std::string_view> agent, std::string_view screen) {
  const AgentProfile* profile = agent_profile(agent);
  if (profile != nullptr && profile->menus != nullptr) {
    std::optional<LayoutMenu> found = read_layouts(*profile->menus, screen);
    return found ? std::optional<Menu>(std::move(found->menu)) : std::nullopt;
  }
  // A profile without menus still decides whether the overlay filter runs; an unknown name gives a
  // null profile and so no filter.
  return read_generic_menu(profile != nullptr && profile->claude_overlays, screen);
}

bool is_agent_command_center(std::optional<std::string_view> agent, std::string_view screen) {
  if (!agent) return false;
  std::optional<Menu> menu = read_menu(agent, screen);
  return menu && menu->title == kCommandCenterTitle;
}

}  // namespace mossbank::screen
