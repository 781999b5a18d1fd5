/*
 * Checks that Copilot's reader takes a framed numbered list with a "❯" or "›" cursor, reading its
 * title, labels, esc key, cancel and selection. It rejects lists that lack a cursor glyph or have
 * a ">" prompt below them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screen/agent_menu.h"
#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::full_screen;
using testing::labels;
using Labels = std::vector<std::string>;

// A Copilot list in its frame.
std::vector<std::string> copilot_rows(const std::vector<std::string>& options,
                                      const std::vector<std::string>& below = {}) {
  // There are two title rows inside the frame. Option rows get only the left side, and `below`
  // follows the bottom corner.
  std::vector<std::string> rows = {
      "╭──────────────────────────────────────────────╮",
      "│ Run this command?                            │",
      "│ npm test                                     │",
  };
  for (const std::string& o : options) rows.push_back("│ " + o);
  rows.push_back("╰──────────────────────────────────────────────╯");
  rows.insert(rows.end(), below.begin(), below.end());
  return rows;
}

// The "(Esc)" suffix leaves the label and becomes the option's "esc" key, which gives cancel
// by_esc. The title joins the frame's two rows with a newline.
TEST(CopilotMenu, FramedLists) {
  std::optional<Menu> menu =
      read_menu("copilot",
                full_screen(copilot_rows({"❯ 1. Yes", "  2. No, and tell Copilot what to do (Esc)"},
                                         {"Confirm with number keys or ↑↓ keys and Enter"})));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title, "Run this command?\nnpm test");
  EXPECT_EQ(labels(*menu), (Labels{"1. Yes", "2. No, and tell Copilot what to do"}));
  EXPECT_EQ(menu->options[1].key, "esc");
  EXPECT_EQ(menu->cancel, MenuCancel::by_esc);
  EXPECT_EQ(menu->selected, 0u);
  EXPECT_EQ(menu->navigation, NavigationKind::arrows);
  EXPECT_EQ(menu->selected_row, 2u);
  EXPECT_FALSE(menu->highlight_selection);

  // An esc hint below the list.
  menu =
      read_menu("copilot", full_screen(copilot_rows({"  1. Yes", "› 2. No"}, {"Esc to cancel"})));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->selected, 1u);
  EXPECT_EQ(menu->cancel, MenuCancel::by_esc);

  // A blank row ends the title.
  menu = read_menu("copilot", full_screen({"Question", "", "❯ 1. Yes", "  2. No"}));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title, "");
  EXPECT_EQ(menu->cancel, MenuCancel::none);
}

// Inverse video alone is not a cursor. A ">" prompt below, even an empty one after a blank row,
// marks the list as transcript, but ">>=" is not a prompt.
TEST(CopilotMenu, NeedsACursorAndNoPromptBelow) {
  // Selected only by inverse video.
  EXPECT_EQ(read_menu("copilot", full_screen(copilot_rows({"\x1b[7m1. Yes\x1b[0m", "2. No"}))),
            std::nullopt);
  // No selection at all: a numbered list in the transcript.
  EXPECT_EQ(read_menu("copilot", full_screen({"Steps:", "1. Build", "2. Test", "3. Ship"})),
            std::nullopt);
  // The ">" prompt below it.
  EXPECT_EQ(read_menu("copilot", full_screen(copilot_rows({"❯ 1. Yes", "  2. No"}, {"", ">  "}))),
            std::nullopt);
  EXPECT_EQ(read_menu("copilot", full_screen(copilot_rows({"❯ 1. Yes", "  2. No"}, {"> fix it"}))),
            std::nullopt);
  // A ">" that starts a word is no prompt.
  EXPECT_TRUE(read_menu("copilot", full_screen(copilot_rows({"❯ 1. Yes", "  2. No"}, {">>= 3"}))));
}

}  // namespace
}  // namespace mossbank::screen
