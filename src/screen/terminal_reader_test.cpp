/*
 * Tests read_terminal on screens built with the test_screens helpers, checking whether a menu is
 * found and, when it is, its title, labels, selection, cancel kind, question and text. The cases
 * pin the limits set in terminal_reader.cpp. There may be at most six non-blank rows below the
 * menu, the cursor must lie in the last 45 rows, and the title takes at most 16 rows. There is no
 * menu for an input box between rules, or for a marker with a prompt row below it.
 */
#include "screen/terminal_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::dialog_screen;
using testing::full_screen;
using testing::kRule;
using testing::labels;
using testing::screen_of;

TEST(ReadTerminal, PermissionMenu) {
  // The blank row and the "Esc to cancel" hint below the options stay out of menu->rows and
  // menu->text, yet the hint still makes the menu cancel by Esc.
  std::optional<Menu> menu = read_terminal(
      dialog_screen({"Do you want to proceed?", "❯ 1. Yes", "  2. No", "", "Esc to cancel"}));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title, "Do you want to proceed?");
  EXPECT_EQ(labels(*menu), (std::vector<std::string>{"1. Yes", "2. No"}));
  EXPECT_EQ(menu->selected, 0u);
  EXPECT_EQ(menu->navigation, NavigationKind::arrows);
  EXPECT_EQ(menu->cancel, MenuCancel::by_esc);
  EXPECT_EQ(menu->rows,
            (std::vector<std::string>{"Do you want to proceed?", "❯ 1. Yes", "  2. No"}));
  EXPECT_EQ(menu->selected_row, 1u);
  EXPECT_EQ(menu->text, "Do you want to proceed?\n1. Yes\n2. No");
  EXPECT_FALSE(menu->highlight_selection);
}

TEST(ReadTerminal, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<std::string> bottom;
    bool menu;
    std::string title = {};
    std::vector<std::string> labels = {};
    std::optional<size_t> selected = {};
    MenuCancel cancel = MenuCancel::none;
  };
  // Some cases follow read_terminal's rules. Seven non-blank rows below exceed kMaxRowsBelow (6).
  // In "a wrapped numbered label" the second row starts at column 5 (marker column 2 + "1. "), so
  // it joins the label, while rows at column 4 become detail. With CJK text and a no-break space,
  // columns count characters, not bytes. A heavy rule stops the title, while a dashed row is
  // skipped, and the title keeps its indent relative to its least indented row. A "›" between
  // rules is still a menu, because only "❯" marks a prompt box.
  const Case cases[] = {
      {"seven rows below",
       {"Pick one", "❯ 1. Yes", "  2. No", "a", "b", "c", "d", "e", "f", "g"},
       false},
      {"six rows below",
       {"Pick one", "❯ 1. Yes", "  2. No", "a", "b", "c", "d", "e", "f"},
       true,
       "Pick one",
       {"1. Yes", "2. No"},
       0,
       MenuCancel::none},
      {"an input box, not a menu", {"──────────", "❯ hello", "──────────"}, false},
      {"a prompt below the marker",
       {"❯ 1. old answer", "  2. other", "", "──────────", "❯ ", "──────────", "  ? for shortcuts"},
       false},
      {"selection lower down, cursor ›",
       {"Choose a model", "", "  opus", "› sonnet", "  haiku", "", "escape to cancel"},
       true,
       "Choose a model",
       {"opus", "sonnet", "haiku"},
       1,
       MenuCancel::by_esc},
      {"esc to cancel above the menu says nothing",
       {"you said: esc to cancel the job", "Which?", "▶ a", "  b"},
       true,
       "you said: esc to cancel the job\nWhich?",
       {"a", "b"},
       0,
       MenuCancel::none},
      {"a wrapped numbered label and a detail row",
       {"Question", "❯ 1. A long label that", "     wraps here", "  2. Short",
        "    described below", "    and more"},
       true,
       "Question",
       {"1. A long label that wraps here", "2. Short"},
       0,
       MenuCancel::none},
      {"no-break space and CJK",
       {"  どうしますか？", "  ❯\u00a0はい", "    いいえ"},
       true,
       "どうしますか？",
       {"はい", "いいえ"},
       0,
       MenuCancel::none},
      {"a dashed row is passed over, a heavy rule ends the title",
       {"old text", "════════", "Title line", "  indented", "- - - -", "❯ x", "  y"},
       true,
       "Title line\n  indented",
       {"x", "y"},
       0,
       MenuCancel::none},
      {"a numbered markdown list is no menu", {"Steps:", "1. build", "2. test", "3. ship"}, false},
      // An input box drawn away from the first column: its rules start
      // where its prompt does, above and below it.
      {"a centred input box",
       {"          ──────────────", "          ❯ What can I do for you?",
        "          ──────────────", "", "  /help for commands"},
       false},
      {"a centred box over two rows",
       {"    ──────────────", "    ❯ a long prompt that", "      wraps", "    ──────────────"},
       false},
      {"rules that start elsewhere",
       {"  ──────────────", "    ❯ Yes", "      No", "  ──────────────"},
       true,
       "",
       {"Yes", "No"},
       0,
       MenuCancel::none},
      {"a rule above only",
       {"    ──────────────", "    ❯ Yes", "      No", "", "esc to cancel"},
       true,
       "",
       {"Yes", "No"},
       0,
       MenuCancel::by_esc},
      {"another marker between rules",
       {"    ──────────────", "    › Yes", "    ──────────────"},
       true,
       "",
       {"Yes"},
       0,
       MenuCancel::none},
  };
  // The names tell apart the cases with no menu. A markdown list has no marker row. In "a prompt
  // below the marker", the "❯ " row trims to a bare marker that the cursor pattern rejects, so the
  // cursor falls on the old answer, which the prompt row below then rules out.
  for (const Case& c : cases) {
    std::optional<Menu> menu = read_terminal(dialog_screen(c.bottom));
    // ASSERT stops the test at the first case with the wrong outcome, and the streamed name says
    // which one it was.
    ASSERT_EQ(menu.has_value(), c.menu) << c.name;
    if (!menu) continue;
    EXPECT_EQ(menu->title, c.title) << c.name;
    EXPECT_EQ(labels(*menu), c.labels) << c.name;
    EXPECT_EQ(menu->selected, c.selected) << c.name;
    EXPECT_EQ(menu->cancel, c.cancel) << c.name;
  }
}

TEST(ReadTerminal, DetailsAndFreeText) {
  std::optional<Menu> menu = read_terminal(dialog_screen(
      {"Question", "❯ 1. Short", "    described below", "    and more", "  3. Type something."}));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->options.size(), 2u);
  // Detail rows under an option are joined with single spaces. "Type something." is taken as the
  // free-text option, and the expected menu text shows it without the dot.
  EXPECT_EQ(menu->options[0].detail, "described below and more");
  EXPECT_EQ(menu->options[1].kind, FreeText::in_place);
  EXPECT_EQ(menu->text, "Question\n1. Short\n3. Type something");
}

TEST(ReadTerminal, BoxBesideTheMenuIsTheQuestion) {
  // Each row with two or more blanks before a box character is split: the left part stays in the
  // menu, and the right part is a box row. The box's top and bottom edges are dropped, so the
  // question is just the two inner lines.
  std::optional<Menu> menu = read_terminal(dialog_screen({
      "Run this?            ╭──────────────╮",
      "❯ Yes                │ Details here │",
      "  No                 │ second line  │",
      "                     ╰──────────────╯",
  }));
  ASSERT_TRUE(menu);
  EXPECT_EQ(labels(*menu), (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(menu->title, "Run this?");
  EXPECT_EQ(menu->question, "Details here\nsecond line");
}

TEST(ReadTerminal, OnlyTheLast45RowsHoldTheCursor) {
  std::vector<std::string> rows = {"Pick", "› a", "  b"};
  rows.resize(rows.size() + 44);
  // The rows hold 3 + 44 = 47 entries, so the marker at index 1 is 46th from the bottom, outside
  // the window. After pop_back it is 45th from the bottom and is found.
  EXPECT_FALSE(read_terminal(screen_of(rows)));  // the marker row is the 46th from the bottom
  rows.pop_back();
  EXPECT_TRUE(read_terminal(screen_of(rows)));
}

// With no rule above, title collection stops at kTitleRows (16). The blank top row is trimmed,
// which leaves 15 rows, and menu->rows holds those plus the two options.
TEST(ReadTerminal, WithoutARuleTheTitleTakesUpTo16Rows) {
  std::optional<Menu> menu = read_terminal(full_screen({"Pick", "› a", "  b"}));
  ASSERT_TRUE(menu);
  // Sixteen rows collected; the top one is blank and dropped.
  const size_t title_rows = std::count(menu->title.begin(), menu->title.end(), '\n') + 1;
  EXPECT_EQ(title_rows, 15u);
  EXPECT_EQ(menu->rows.size(), title_rows + 2);
  EXPECT_EQ(menu->title.substr(menu->title.size() - 5), "\nPick");
}

TEST(ReadTerminal, MenuGoneFromTheScreen) {
  // A menu in the transcript, answered, with the input box below it.
  EXPECT_FALSE(read_terminal(full_screen({
      "Do you want to proceed?",
      "❯ 1. Yes",
      "  2. No",
      "",
      "⏺ Bash(ls)",
      "  ⎿  README.md",
      "",
      kRule,
      "❯ ",
      kRule,
      "  ? for shortcuts",
  })));
  // With no marker row at all, the empty and all-blank screens give no menu.
  EXPECT_FALSE(read_terminal(""));
  EXPECT_FALSE(read_terminal("\n\n"));
}

}  // namespace
}  // namespace mossbank::screen
