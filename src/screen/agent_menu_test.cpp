/*
 * Checks three things: read_menu dispatches on the exact profile name, the generic reader gives
 * nothing while the prompt-search popup is open, and the command-center check needs both an agent
 * and the exact title. Every case is built from dialog_screen rows, so the generic reader's own
 * result can serve as the expected value.
 */
#include "screen/agent_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screen/terminal_reader.h"
#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::dialog_screen;
using testing::labels;
using Labels = std::vector<std::string>;

const std::string kProceed =
    dialog_screen({"Do you want to proceed?", "❯ 1. Yes", "  2. No", "", "Esc to cancel"});

TEST(ReadMenu, DispatchByExactName) {
  const std::optional<Menu> generic = read_terminal(kProceed);
  ASSERT_TRUE(generic);
  // Names with no profile fall to the generic path, including "Claude" in another case and the
  // empty name. So does "cursor", whose profile has no menus. Each must give exactly what
  // read_terminal gives.
  for (std::optional<std::string_view> agent :
       {std::optional<std::string_view>(), std::optional<std::string_view>("claude"),
        std::optional<std::string_view>("Claude"), std::optional<std::string_view>("cursor"),
        std::optional<std::string_view>(""), std::optional<std::string_view>("someone")}) {
    EXPECT_EQ(read_menu(agent, kProceed), generic) << agent.value_or("(none)");
  }
  // Agents with readers of their own do not take the generic path; the
  // generic layout is no menu of theirs, except that Grok's numbered lists
  // have the same "❯" cursor.
  for (std::string_view agent : {"codex", "opencode", "kilo", "kilocode", "antigravity"}) {
    // Each of these names has a profile with menus, so only that profile's layouts are tried, and
    // the generic dialog matches none of them.
    EXPECT_EQ(read_menu(agent, kProceed), std::nullopt) << agent;
  }
  std::optional<Menu> grok = read_menu("grok", kProceed);
  ASSERT_TRUE(grok);
  EXPECT_EQ(grok->title, "Do you want to proceed?");
  EXPECT_EQ(labels(*grok), (Labels{"1. Yes", "2. No"}));
}

TEST(ReadMenu, NoneWhileThePromptSearchIsOpen) {
  const std::string screen =
      dialog_screen({"Search prompts · 3 matches", "❯ fix the tests", "  add a benchmark", "",
                     "Enter to use · Esc to cancel"});
  for (std::optional<std::string_view> agent :
       {std::optional<std::string_view>("claude"), std::optional<std::string_view>("cursor"),
        std::optional<std::string_view>("someone"), std::optional<std::string_view>()}) {
    EXPECT_EQ(read_menu(agent, screen), std::nullopt) << agent.value_or("(none)");
  }
  // The generic reader alone does find a menu here, so the empty results above come from the
  // prompt-search check. A profile with layouts of its own, here "copilot", still reads a popup
  // titled that way as a menu.
  ASSERT_TRUE(read_terminal(screen));
  EXPECT_TRUE(read_menu(
      "copilot", dialog_screen({"Search prompts", "❯ 1. fix the tests", "  2. add a benchmark", "",
                                "Enter to use · Esc to cancel"})));
}

TEST(IsAgentCommandCenter, ExactTitleAndAnAgent) {
  const std::string screen = dialog_screen({"Agent command center", "❯ Back to session", "  Quit"});
  EXPECT_TRUE(is_agent_command_center("cursor", screen));
  EXPECT_FALSE(is_agent_command_center(std::nullopt, screen));
  // The title comparison is case-sensitive, so the lowercase title gives false even with an agent.
  EXPECT_FALSE(is_agent_command_center(
      "cursor", dialog_screen({"agent command center", "❯ Back to session", "  Quit"})));
  // A menu with any other title is not the command center.
  EXPECT_FALSE(is_agent_command_center("cursor", kProceed));
}

}  // namespace
}  // namespace mossbank::screen
