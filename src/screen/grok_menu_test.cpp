/*
 * Checks what read_menu makes of Grok screens, each built by full_screen from a list of rows:
 * whether a menu is found and, if so, its title, labels, keys, details, selection, navigation,
 * cancel and hotkey flags. Four shapes are covered: the trust question with letter hotkeys, the
 * lettered radio list, the numbered "❯" list and a slash command's argument picker. The radio and
 * picker helpers build the rows around each case. Most tests are tables where a case with no
 * expected selection or title must read as no menu, and each failure message names its case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screen/agent_menu.h"
#include "screen/agent_readers.h"
#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::concat;
using testing::full_screen;
using testing::kRule;
using testing::labels;
using Rows = std::vector<std::string>;

// The question's two rows form the title; after a blank row, each option row ends with its hotkey
// letter after a run of blanks, and that letter is kept apart from the label.
const Rows kTrust = {
    "Do you trust the contents of this directory?",
    "Grok will be able to read and change files in /home/me/project.",
    "",
    "Yes, I trust this directory        y",
    "No, quit                           n",
};

TEST(GrokMenu, TrustQuestionWithHotkeys) {
  std::optional<Menu> menu = read_menu("grok", full_screen(kTrust));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title,
            "Do you trust the contents of this directory?\nGrok will be able to read and change "
            "files in /home/me/project.");
  EXPECT_EQ(labels(*menu), (Rows{"Yes, I trust this directory", "No, quit"}));
  EXPECT_EQ(menu->options[0].key, "y");
  EXPECT_EQ(menu->options[1].key, "n");
  EXPECT_EQ(menu->navigation, NavigationKind::key);
  EXPECT_EQ(menu->selected, 0u);
  EXPECT_EQ(menu->cancel, MenuCancel::none);
  EXPECT_EQ(menu->rows, kTrust);
  // selected_row indexes menu->rows, which here is all of kTrust: row 0 is the question, 1 the
  // second title row, 2 the blank and 3 the first option.
  EXPECT_EQ(menu->selected_row, 3u);
  EXPECT_FALSE(menu->highlight_selection);
  EXPECT_EQ(read_menu("grok", full_screen(kTrust)), menu);
}

TEST(GrokMenu, TrustQuestionNeedsItsExactRowAboveTwoHotkeyRows) {
  struct Case {
    const char* name;
    Rows rows;
  };
  // Every row list here must read as no menu; the names only label the failure messages.
  const Case cases[] = {
      {"another letter case",
       {"Do you trust the contents of this Directory?", "", "Yes   y", "No    n"}},
      {"reworded", {"Do you trust this directory?", "", "Yes   y", "No    n"}},
      {"the question below the options",
       {"Yes    y", "No     n", "Do you trust the contents of this directory?"}},
      {"one hotkey row", {"Do you trust the contents of this directory?", "", "Yes    y"}},
      {"three blanks before the key",
       {"Do you trust the contents of this directory?", "Yes   y", "No   n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_menu("grok", full_screen(c.rows)), std::nullopt) << c.name;
  }
}

// A lettered radio list as Grok draws it: the question, the options, the
// hint row.
Rows radio(const Rows& options,
           const std::string& hint = "↑/↓ select · enter confirm · esc cancel") {
  // The question row carries Grok's "› " marker and the command row follows it, so the options
  // start at row 4 and the hint row comes last, after a blank.
  Rows rows = {"⏺ Bash(rm -rf build)", "", "› Allow grok to run this command?", "$ rm -rf build"};
  rows.insert(rows.end(), options.begin(), options.end());
  rows.insert(rows.end(), {"", hint});
  return rows;
}

TEST(GrokMenu, LetteredRadioList) {
  std::optional<Menu> menu = read_menu(
      "grok", full_screen(radio(
                  {"a (●) Yes, run it", "b (○) Yes, and allow rm for this session   session only",
                   "c (○) No, tell grok what to do differently (esc)"},
                  "↑/↓ select · enter confirm · esc cancel · Ctrl+o:always-approve")));
  ASSERT_TRUE(menu);
  // The "› " before the question is Grok's marker, not text.
  EXPECT_EQ(menu->title, "Allow grok to run this command?\n$ rm -rf build");
  // Each label gets its letter and ". " in front and loses its radio mark; text after a wide gap
  // moves to detail, and a trailing "(esc)" becomes the option's key.
  EXPECT_EQ(labels(*menu), (Rows{"a. Yes, run it", "b. Yes, and allow rm for this session",
                                 "c. No, tell grok what to do differently"}));
  EXPECT_EQ(menu->options[1].detail, "session only");
  EXPECT_EQ(menu->options[2].key, "esc");
  EXPECT_EQ(menu->options[2].kind, FreeText::after);
  EXPECT_EQ(menu->navigation, NavigationKind::arrows);
  EXPECT_EQ(menu->selected, 0u);
  // selected_row counts in menu->rows, not on the screen: the selected option "a" is row 4 of
  // radio's rows, yet 2 is expected.
  EXPECT_EQ(menu->selected_row, 2u);
  EXPECT_EQ(menu->cancel, MenuCancel::by_esc);
  EXPECT_TRUE(menu->highlight_selection);
  // This comes from the hint row's "Ctrl+o:always-approve"; RadioSelection's "without the hint"
  // case expects false.
  EXPECT_TRUE(menu->always_approve_hotkey);
}

TEST(GrokMenu, RadioSelection) {
  // "\x1b[7m" turns on inverse video and "\x1b[0m" resets it, so this option is drawn highlighted.
  const std::string inverse_a = "\x1b[7ma (●) Yes\x1b[0m";
  const std::string always = "enter confirm · Ctrl+o:always-approve";
  struct Case {
    const char* name;
    Rows options;
    std::string hint;
    std::optional<size_t> selected;  // none: no menu
    bool always_approve;
  };
  // A single filled mark (● or ◉) picks the option. With two filled marks, inverse video breaks
  // the tie, and without it there is no menu. With no filled mark, the inverse row wins. On a
  // shared background, the one row of another colour wins among three, but two rows of different
  // colours give no menu. Only the first case expects always_approve, though most carry the Ctrl+o
  // hint.
  const Case cases[] = {
      {"the filled radio", {"a (○) Yes", "b (◉) No"}, always, 1, true},
      {"without the hint", {"a (○) Yes", "b (◉) No"}, "enter confirm", 1, false},
      {"two filled, one inverse", {inverse_a, "b (●) No"}, always, 0, false},
      {"two filled, none inverse", {"a (●) Yes", "b (●) No"}, always, std::nullopt, false},
      {"none filled, one inverse", {"a (○) Yes", "\x1b[7mb (○) No\x1b[0m"}, always, 1, false},
      {"all on a background, one colour apart",
       {"\x1b[44;37ma (○) Yes\x1b[0m", "\x1b[44;33mb (○) No\x1b[0m",
        "\x1b[44;37mc (○) Later\x1b[0m"},
       always,
       1,
       false},
      {"two rows on a background, colours apart",
       {"\x1b[44;37ma (○) Yes\x1b[0m", "\x1b[44;33mb (○) No\x1b[0m"},
       always,
       std::nullopt,
       false},
      {"digits as letters", {"1 (●) Yes", "2 (○) No"}, "", 0, false},
  };
  for (const Case& c : cases) {
    std::optional<Menu> menu = read_menu("grok", full_screen(radio(c.options, c.hint)));
    if (!c.selected) {
      EXPECT_EQ(menu, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(menu->selected, c.selected) << c.name;
    EXPECT_EQ(menu->always_approve_hotkey, c.always_approve) << c.name;
  }
}

TEST(GrokMenu, RadioListShape) {
  struct Case {
    const char* name;
    Rows rows;
    std::optional<std::string> title;  // none: no menu
  };
  // Rows sit under "⏺ done" and a blank row. A list needs two radio rows, and an input prompt or
  // empty ">" row below vetoes it, while a numbered cursor row does not. The title is read upward
  // from the options and stops at a blank, warning or prompt row. The tab hint row is skipped, and
  // a lone far-right mark is dropped from both title and label.
  const Case cases[] = {
      {"one radio row is no list", {"Pick one", "a (●) Yes", "", "enter confirm"}, std::nullopt},
      {"the input prompt below",
       {"Pick one", "a (●) Yes", "b (○) No", "", "│ > ", "╰─── grok-4 ───╯"},
       std::nullopt},
      {"an empty prompt row below", {"Pick one", "a (●) Yes", "b (○) No", ">"}, std::nullopt},
      {"a numbered cursor below does not veto",
       {"Pick one", "a (●) Yes", "b (○) No", "❯ 1. More"},
       "Pick one"},
      {"a warning row ends the title",
       {"Pick one", "⚠ careful", "Really?", "a (●) Yes", "b (○) No"},
       "Really?"},
      {"a prompt row ends the title", {"> fix it", "Really?", "a (●) Yes", "b (○) No"}, "Really?"},
      {"the tab row is passed over",
       {"Pick one", "← → switch tabs", "a (●) Yes", "b (○) No"},
       "Pick one"},
      {"a blank row ends the title", {"Pick one", "", "a (●) Yes", "b (○) No"}, ""},
      {"a lone far-right mark is dropped",
       {"Pick one           ▲", "a (●) Yes            █", "b (○) No"},
       "Pick one"},
  };
  for (const Case& c : cases) {
    std::optional<Menu> menu = read_menu("grok", full_screen(concat({"⏺ done", ""}, c.rows)));
    if (!c.title) {
      EXPECT_EQ(menu, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(menu->title, *c.title) << c.name;
    EXPECT_EQ(labels(*menu), (Rows{"a. Yes", "b. No"})) << c.name;
  }
}

TEST(GrokMenu, NumberedList) {
  struct Case {
    const char* name;
    Rows rows;
    std::optional<std::string> title;  // none: no menu
    MenuCancel cancel;
  };
  // A numbered list needs the "❯" cursor: a "›" cursor or an inverse row alone gives no menu, as
  // does an input prompt row below. Cancel is by_esc only when the "Esc to cancel" hint row shows.
  const Case cases[] = {
      {"with an esc hint",
       {"Switch model?", "", "❯ 1. Yes", "  2. No", "", "Esc to cancel"},
       "Switch model?",
       MenuCancel::by_esc},
      {"a prompt row ends the title",
       {"> /model", "Switch model?", "  1. Yes", "❯ 2. No"},
       "Switch model?",
       MenuCancel::none},
      {"the input prompt below",
       {"Switch model?", "❯ 1. Yes", "  2. No", "│ ❯ "},
       std::nullopt,
       MenuCancel::none},
      {"selected by highlight",
       {"Switch model?", "\x1b[7m1. Yes\x1b[0m", "2. No"},
       std::nullopt,
       MenuCancel::none},
      {"a \"›\" cursor is not Grok's",
       {"Switch model?", "› 1. Yes", "  2. No"},
       std::nullopt,
       MenuCancel::none},
  };
  for (const Case& c : cases) {
    // No blank-row limit here: the rule above ends the title.
    std::optional<Menu> menu =
        read_menu("grok", full_screen(concat({"⏺ done", "────────────────"}, c.rows)));
    if (!c.title) {
      EXPECT_EQ(menu, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(menu->title, *c.title) << c.name;
    EXPECT_EQ(labels(*menu), (Rows{"1. Yes", "2. No"})) << c.name;
    EXPECT_EQ(menu->navigation, NavigationKind::arrows) << c.name;
    EXPECT_EQ(menu->cancel, c.cancel) << c.name;
    EXPECT_FALSE(menu->highlight_selection) << c.name;
  }
}

// The argument picker of a slash command: a numbered rule, the choices, a
// rule, and the input box with the command typed so far.
Rows picker(const Rows& choices, const std::string& numbered_rule = "──────────────────2─") {
  // The numbered rule ends in a digit and one dash. Under the list come kRule, the box's top edge,
  // the row with the typed command between side bars, and the bottom edge, so the command row is
  // second from last.
  Rows rows = {"⏺ done", "", numbered_rule};
  rows.insert(rows.end(), choices.begin(), choices.end());
  rows.insert(rows.end(), {kRule, "╭──────────────────────────────────────╮",
                           "│ ❯ /model gr                          │",
                           "╰──────────────────── grok-4 ──────────╯"});
  return rows;
}

TEST(GrokMenu, ArgumentPicker) {
  const std::string screen = full_screen(
      picker({"    grok-4          Most capable model", "  ❯ grok-3-mini     Fast and cheap",
              "    grok-code       Tuned for code   (beta)"}));
  std::optional<Menu> menu = read_menu("grok", screen);
  ASSERT_TRUE(menu);
  // The title is the command typed in the box, without its "❯".
  EXPECT_EQ(menu->title, "/model gr");
  EXPECT_EQ(labels(*menu), (Rows{"grok-4", "grok-3-mini", "grok-code"}));
  EXPECT_EQ(menu->options[0].detail, "Most capable model");
  // The detail is all text after the first wide gap, with its inner blanks kept.
  EXPECT_EQ(menu->options[2].detail, "Tuned for code   (beta)");
  EXPECT_EQ(menu->selected, 1u);
  EXPECT_EQ(menu->navigation, NavigationKind::arrows);
  EXPECT_EQ(menu->cancel, MenuCancel::none);
  // The menu's rows are the list's.
  EXPECT_EQ(menu->rows.size(), 3u);
  EXPECT_EQ(menu->rows.front(), "    grok-4          Most capable model");
  EXPECT_EQ(menu->selected_row, 1u);
}

TEST(GrokMenu, ArgumentPickerShape) {
  struct Case {
    const char* name;
    Rows rows;
    bool menu;
  };
  // A picker needs two or more choices and a "❯" cursor, and no row may start left of the cursor's
  // column; blank rows between choices are allowed. Both rules that differ from the default's
  // digit-and-one-dash ending give no menu.
  const Case cases[] = {
      {"two choices", picker({"  ❯ grok-4", "    grok-3"}), true},
      {"a blank row between choices", picker({"  ❯ grok-4", "", "    grok-3"}), true},
      {"one choice", picker({"  ❯ grok-4"}), false},
      {"a row left of the cursor", picker({"  ❯ grok-4", "    grok-3", "more below"}), false},
      {"no cursor in the list", picker({"    grok-4", "    grok-3"}), false},
      {"a rule without its number", picker({"  ❯ grok-4", "    grok-3"}, "──────────────────"),
       false},
      {"the rule's number with two dashes",
       picker({"  ❯ grok-4", "    grok-3"}, "────────────12──"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_menu("grok", full_screen(c.rows)).has_value(), c.menu) << c.name;
  }
  // The argument row must be inside the box under the rule.
  Rows no_box = picker({"  ❯ grok-4", "    grok-3"});
  // size()-3 is the box's top edge; a plain rule there leaves the command row outside any box.
  no_box[no_box.size() - 3] = "──────────────────────────────────────";
  EXPECT_EQ(read_menu("grok", full_screen(no_box)), std::nullopt);
  Rows outside = picker({"  ❯ grok-4", "    grok-3"});
  // This swaps the box row for one without side bars.
  outside[outside.size() - 2] = "❯ /model gr";
  EXPECT_EQ(read_menu("grok", full_screen(outside)), std::nullopt);
  // The numbered rule at most 20 rows above the plain rule.
  Rows far = picker(Rows(19, "    grok-x"));
  far[3] = "  ❯ grok-4";
  EXPECT_TRUE(read_menu("grok", full_screen(far)));
  far.insert(far.begin() + 4, "    grok-y");
  EXPECT_EQ(read_menu("grok", full_screen(far)), std::nullopt);
}

}  // namespace
}  // namespace mossbank::screen
