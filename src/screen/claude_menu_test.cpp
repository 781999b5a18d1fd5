/*
 * Tests Claude Code's corrections to the generic menu reader, mostly through read_menu on screens
 * built by dialog_screen. Comparing the "claude" reading with read_terminal or another agent's
 * reading shows which screens pass through unchanged. The trust rewrite fires only on its exact
 * question and its two labels; the background-task list with its hints reads as no menu; and a
 * question drawn below that list keeps only its own title and rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screen/agent_menu.h"
#include "screen/agent_readers.h"
#include "screen/terminal_reader.h"
#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::dialog_screen;
using testing::labels;
using Labels = std::vector<std::string>;

// Claude Code's folder-trust question, with the options as `options`.
std::string trust_screen(const std::vector<std::string>& options,
                         const std::string& question_line =
                             "Quick safety check: Is this a project you created or one you "
                             "trust? (Like your own code, a well-known open source project, or "
                             "work from your team). If not, take a moment to review what's in "
                             "this folder first.") {
  // The question line sits below the workspace lines, at index 4 of the title lines, so the
  // rewrite has lines above it to move.
  std::vector<std::string> rows = {
      "Accessing workspace:",
      "",
      "/home/user/projects/mossbank",
      "",
      question_line,
      "",
      "Claude Code'll be able to read, edit, and execute files here.",
      "",
  };
  rows.insert(rows.end(), options.begin(), options.end());
  rows.insert(rows.end(), {"", "Enter to confirm · Esc to cancel"});
  return dialog_screen(rows);
}

TEST(ClaudeMenu, TrustQuestionComesFirst) {
  const std::string screen = trust_screen({"❯ Yes, I trust this folder", "  No, exit"});
  // With the agent name and without one, read_menu gives the same reordered title.
  for (std::optional<std::string_view> agent :
       {std::optional<std::string_view>("claude"), std::optional<std::string_view>()}) {
    std::optional<Menu> menu = read_menu(agent, screen);
    ASSERT_TRUE(menu);
    // Traced: the lines from the question line down are trimmed and put first, then a blank line,
    // then the trimmed lines above it, so the path ends the title.
    EXPECT_EQ(menu->title,
              "Quick safety check: Is this a project you created or one you trust? (Like your own "
              "code, a well-known open source project, or work from your team). If not, take a "
              "moment to review what's in this folder first.\n\nClaude Code'll be able to read, "
              "edit, and execute files here.\n\nAccessing workspace:\n\n"
              "/home/user/projects/mossbank");
    EXPECT_EQ(menu->text, menu->title + "\nYes, I trust this folder\nNo, exit");
    EXPECT_EQ(labels(*menu), (Labels{"Yes, I trust this folder", "No, exit"}));
    // The rows stay those of the screen.
    EXPECT_EQ(menu->rows.front(), "Accessing workspace:");
  }
}

TEST(ClaudeMenu, TrustRewriteLeavesOtherMenusAlone) {
  struct Case {
    const char* name;
    std::string screen;
  };
  // Each case misses one check of read_claude_trust: the labels, the count of two options, the
  // question wording, the "Accessing workspace:" line, or a question below the first title line.
  // Each must then equal read_terminal.
  const Case cases[] = {
      // Numbered options keep their numbers in their labels, so the labels
      // are not the two the rewrite knows.
      {"numbered options", trust_screen({"❯ 1. Yes, I trust this folder", "  2. No, exit"})},
      {"other options", trust_screen({"❯ Yes, I trust this folder", "  No"})},
      {"three options",
       trust_screen({"❯ Yes, I trust this folder", "  No, exit", "  Maybe later"})},
      {"a reworded question", trust_screen({"❯ Yes, I trust this folder", "  No, exit"},
                                           "Quick safety check: is this folder yours?")},
      {"no workspace line", dialog_screen({"Do you trust the contents of this project?", "",
                                           "❯ Yes, I trust this folder", "  No, exit"})},
      {"the question already first", dialog_screen({"Do you trust the contents of this project?",
                                                    "Accessing workspace:", "/home/user/p", "",
                                                    "❯ Yes, I trust this folder", "  No, exit"})},
  };
  for (const Case& c : cases) {
    std::optional<Menu> generic = read_terminal(c.screen);
    ASSERT_TRUE(generic) << c.name;
    EXPECT_EQ(read_menu("claude", c.screen), generic) << c.name;
  }
}

TEST(ClaudeMenu, TrustRewriteOfTheDoYouTrustForm) {
  Menu menu;
  // The question breaks over two lines and the options come in the other order: whitespace runs
  // are joined before matching, each label may stand in either place, and the title keeps its line
  // break after the move.
  menu.title = "Accessing workspace:\n\n/srv/app\n\nDo you trust the contents of this\nproject?";
  menu.options = {new_menu_option("No, exit"), new_menu_option("Yes, I trust this folder")};
  menu_text(menu);
  const Menu out = read_claude_trust(menu);
  EXPECT_EQ(out.title,
            "Do you trust the contents of this\nproject?\n\nAccessing workspace:\n\n/srv/app");
  EXPECT_EQ(out.text, out.title + "\nNo, exit\nYes, I trust this folder");
}

// Claude Code's background-task list: an overlay, not a question.
const std::vector<std::string> kTaskList = {
    "Background tasks",
    "❯ ● main",
    "  ○ npm run dev",
    "",
    "↑/↓ to select · Enter to view · Esc to close",
};

TEST(ClaudeMenu, OverlaysAreNoQuestion) {
  const std::string screen = dialog_screen(kTaskList);
  EXPECT_EQ(read_menu("claude", screen), std::nullopt);
  EXPECT_TRUE(claude_overlay(screen));
  // Other agents, and Claude Code with its name written otherwise, read it.
  EXPECT_TRUE(read_menu("cursor", screen));
  EXPECT_TRUE(read_menu("Claude", screen));

  // Both hints are needed in the last six rows.
  std::vector<std::string> far = kTaskList;
  // Six empty rows push the hint row out of the last six lines, so the hints are not found.
  far.insert(far.end(), 6, "");
  EXPECT_FALSE(claude_overlay(dialog_screen(far)));
  std::vector<std::string> no_close = kTaskList;
  no_close.back() = "↑/↓ to select";
  EXPECT_TRUE(read_menu("claude", dialog_screen(no_close)));
  // Another list under the same hints is no overlay of this kind.
  std::vector<std::string> other = kTaskList;
  other[1] = "❯ ● first";
  EXPECT_TRUE(read_menu("claude", dialog_screen(other)));
}

// The title found by the generic reader holds "Esc to close" with an overlay above it, so the
// title starts below that line, the rows up to the hint row are dropped, and selected_row shifts
// by the same count.
TEST(ClaudeMenu, TitleStartsBelowAClosedOverlay) {
  std::vector<std::string> rows = kTaskList;
  rows.insert(rows.end(), {"Do you want to proceed?", "❯ 1. Yes", "  2. No"});
  const std::string screen = dialog_screen(rows);
  std::optional<Menu> generic = read_menu("cursor", screen);
  ASSERT_TRUE(generic);
  ASSERT_EQ(generic->rows.front(), "Background tasks");

  std::optional<Menu> menu = read_menu("claude", screen);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title, "Do you want to proceed?");
  EXPECT_EQ(menu->text, "Do you want to proceed?\n1. Yes\n2. No");
  EXPECT_EQ(menu->rows, (Labels{"Do you want to proceed?", "❯ 1. Yes", "  2. No"}));
  // Removing the five rows up to and including the hint row leaves the cursor row at 1, while the
  // options stay as the generic reader found them.
  EXPECT_EQ(menu->selected_row, 1u);
  EXPECT_EQ(menu->options, generic->options);
}

}  // namespace
}  // namespace mossbank::screen
