/*
 * Tests the readers registered for "codex" by passing screens built with full_screen to read_menu
 * and checking the resulting Menu. The screens cover numbered lists and their titles, the
 * renumbering of an unnumbered selected last option, the hidden option that leads back to the
 * command center, the command center, and the open-in-another-app notice. Table tests loop over
 * Case structs and tag each expectation with the case name, so a failure names its case. Two tests
 * check the order of readers and that an open prompt search does not block reading.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screen/agent_menu.h"
#include "screen/agent_readers.h"
#include "screen/command_line.h"
#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::concat;
using testing::full_screen;
using testing::labels;
using Rows = std::vector<std::string>;

// Codex's approval question under the transcript, as Codex 0.171 draws it
// (blank rows left empty).
const Rows kApproval = {
    "› please create notes.txt",
    "",
    "• Running touch notes.txt",
    "",
    "  Would you like to run the following command?",
    "",
    "  $ touch notes.txt",
    "",
    "› 1. Yes, proceed (y)",
    "  2. Yes, and don't ask again for commands that start with `touch` (p)",
    "  3. No, and tell Codex what to do differently (esc)",
    "",
    "  Press enter to confirm or esc to cancel",
};

// The parenthesised "(y)" and "(esc)" become option keys and drop out of their labels, while
// option 2 keeps its "(p)" in the label. The title runs from the question to the command, keeping
// the blank row between them as an empty line.
TEST(CodexMenu, NumberedApproval) {
  std::optional<Menu> menu = read_menu("codex", full_screen(kApproval));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title, "Would you like to run the following command?\n\n$ touch notes.txt");
  EXPECT_EQ(labels(*menu),
            (Rows{"1. Yes, proceed",
                  "2. Yes, and don't ask again for commands that start with `touch` (p)",
                  "3. No, and tell Codex what to do differently"}));
  EXPECT_EQ(menu->options[0].key, "y");
  EXPECT_EQ(menu->options[2].key, "esc");
  EXPECT_EQ(menu->navigation, NavigationKind::number);
  EXPECT_EQ(menu->selected, 0u);
  EXPECT_EQ(menu->cancel, MenuCancel::by_esc);
  EXPECT_EQ(menu->rows.front(), "  Would you like to run the following command?");
  // The menu's rows start at the title row, which is index 4 of kApproval, so the cursor row at
  // index 8 is menu row 8 - 4 = 4.
  EXPECT_EQ(menu->selected_row, 4u);
  EXPECT_FALSE(menu->highlight_selection);
  // The dispatch takes this reader for "codex" only.
  EXPECT_EQ(read_menu("codex", full_screen(kApproval)), menu);
}

// The title is read upward from the list and ends at the first transcript item. "Worked for" rows
// and a lone "↑" are passed over. A run of two blank rows stays inside the title, and a run of
// three ends it.
TEST(CodexMenu, TitleStopsAtTranscriptItems) {
  struct Case {
    const char* name;
    Rows above;  // rows above "› 1. Yes"
    std::string title;
  };
  const Case cases[] = {
      {"a bullet", {"• Ran ls", "Pick one"}, "Pick one"},
      {"a tool result", {"└ done", "Pick one"}, "Pick one"},
      {"the composer", {"› fix it", "Pick one"}, "Pick one"},
      {"a numbered answer row", {"3. Ship it", "Pick one"}, "Pick one"},
      {"a slash command's row", {"/model - choose what model to use", "Pick one"}, "Pick one"},
      {"the retry hint", {"r retry   f fork", "Pick one"}, "Pick one"},
      {"the first-start hint", {"To get started, describe a task", "Pick one"}, "Pick one"},
      {"Worked for and the scroll mark passed over",
       {"• Ran ls", "Pick one", "Worked for 12s", "↑"},
       "Pick one"},
      {"two blank rows kept", {"• Ran ls", "Pick one", "", "", "Really?"}, "Pick one\n\n\nReally?"},
      {"three blank rows end it", {"Pick one", "", "", "", "Really?"}, "Really?"},
      // A row of printed blanks is a frame row to the shared title walk: the
      // title stops there (Codex paints its blank rows with spaces).
      {"a printed blank row", {"Pick one", "      ", "Really?"}, "Really?"},
  };
  for (const Case& c : cases) {
    // The leading "• Ran tests" gives every case a stop row above its own rows, so no case's title
    // can run to the top of the screen.
    const Rows bottom = concat(concat({"• Ran tests"}, c.above), {"› 1. Yes", "  2. No"});
    std::optional<Menu> menu = read_menu("codex", full_screen(bottom));
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(menu->title, c.title) << c.name;
  }
}

// The renumbering gives the cursor row the next number only when the row above is numbered,
// neither of the next two rows is a numbered option, and its label starts at most one column right
// of the label above. In "  2. No", "No" starts at column 5, so labels at columns 4 and 6 pass and
// a label at column 7 fails.
TEST(CodexMenu, UnnumberedSelectedLastOptionGetsItsNumber) {
  struct Case {
    const char* name;
    Rows rows;
    std::optional<Rows> labels;  // none: no menu
  };
  const Case cases[] = {
      {"three blanks after the cursor",
       {"  1. Yes", "  2. No", "›   Something else"},
       Rows{"1. Yes", "2. No", "3. Something else"}},
      {"the label one column right of the others'",
       {"  1. Yes", "  2. No", "›     Something else"},
       Rows{"1. Yes", "2. No", "3. Something else"}},
      {"two columns right", {"  1. Yes", "  2. No", "›      Something else"}, std::nullopt},
      {"a further numbered row below",
       {"  1. Yes", "  2. No", "›   Something else", "  3. Other"},
       std::nullopt},
      {"no numbered row above", {"  Options:", "›   Something else", "  1. Other"}, std::nullopt},
      {"one blank after the cursor is an ordinary row",
       {"  1. Yes", "  2. No", "› Something else"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Menu> menu =
        read_menu("codex", full_screen(concat({"• Ran tests", "Pick one"}, c.rows)));
    if (!c.labels) {
      EXPECT_EQ(menu, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(labels(*menu), *c.labels) << c.name;
    // Index 2 is the renumbered cursor row, the third option.
    EXPECT_EQ(menu->selected, 2u) << c.name;
    // The menu's rows are the screen's, not the renumbered texts.
    EXPECT_EQ(menu->rows.back(), c.rows.back()) << c.name;
  }
}

// Only the second option is hidden, and only when it reads back to the agent command center
// (letters in either case). As option 3 the same text stays. Once the option is dropped, the
// footer's esc hint no longer makes the menu cancel by esc.
TEST(CodexMenu, BackToTheCommandCenterIsHidden) {
  const Rows trust_top = {"  Folder access", "  /home/me/project", "", "  Trust this folder?", ""};
  struct Case {
    const char* name;
    Rows options;
    Rows labels;
    std::optional<size_t> selected;
    MenuCancel cancel;
  };
  const Case cases[] = {
      {"the cursor on a kept option",
       {"› 1. Trust and continue", "  2. Back to Agent Command Center"},
       {"1. Trust and continue"},
       0,
       MenuCancel::none},
      {"the cursor on the hidden option",
       {"  1. Trust and continue", "› 2. Back to agent command center"},
       {"1. Trust and continue"},
       std::nullopt,
       MenuCancel::none},
      {"only as option 2",
       {"› 1. Yes", "  2. No", "  3. Back to Agent Command Center"},
       {"1. Yes", "2. No", "3. Back to Agent Command Center"},
       0,
       MenuCancel::by_esc},
  };
  for (const Case& c : cases) {
    // The footer carries the "esc back" hint, which counts only when no option was dropped.
    const Rows bottom = concat(concat(trust_top, c.options), {"", "  enter continue · esc back"});
    std::optional<Menu> menu = read_menu("codex", full_screen(concat({"• Ran tests"}, bottom)));
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(labels(*menu), c.labels) << c.name;
    EXPECT_EQ(menu->selected, c.selected) << c.name;
    // With the option gone, the esc hint (back to the center) no longer
    // cancels this menu.
    EXPECT_EQ(menu->cancel, c.cancel) << c.name;
    EXPECT_EQ(menu->title, "Folder access\n/home/me/project\n\nTrust this folder?") << c.name;
    // "›" is three bytes in UTF-8, so the first three bytes of the selected row are compared. This
    // holds even when the cursor sits on the hidden option and selected is empty.
    EXPECT_EQ(menu->rows[*menu->selected_row].substr(0, 3), "›") << c.name;
  }
}

// A "›" row with text below the list that is not a numbered option is the composer, and it turns
// the list into transcript. A bare "›" has no text. A shortcuts row does not start with "›".
TEST(CodexMenu, AListAboveTheComposerIsTranscript) {
  const Rows list = {"• Ran tests", "Pick one", "› 1. Yes", "  2. No", ""};
  struct Case {
    const char* composer;
    bool menu;
  };
  const Case cases[] = {
      {"› Ask Codex to do anything", false},
      {"›  fix the build", false},
      {"› 3. Other", true},  // a numbered "›" row is an option row
      {"›", true},           // an empty prompt row has no text
      {"  ? for shortcuts", true},
  };
  for (const Case& c : cases) {
    // The last check has no "›" marker at all, so the marked-block reader finds no list.
    EXPECT_EQ(read_menu("codex", full_screen(concat(list, {c.composer}))).has_value(), c.menu)
        << c.composer;
  }
  // Selected by highlight only: no Codex menu.
  EXPECT_EQ(read_menu("codex", full_screen({"Pick one", "\x1b[7m1. Yes\x1b[0m", "2. No"})),
            std::nullopt);
}

// The agent command center: a heading, the session tabs, a fixed footer.
Rows center(const std::string& heading, const std::string& footer, bool tabs = true) {
  // The heading is always the first row and the footer always the last. That gives eight rows with
  // the tabs row and seven without.
  Rows rows = {heading, ""};
  if (tabs) rows.push_back("All 3   Needs you 1   Running 2");
  rows.insert(rows.end(),
              {"", "  fix the flaky test        needs you", "  write the docs", "", footer});
  return rows;
}

// The center is accepted when it has a matching heading and either the tabs row or the fixed
// footer. A "? for shortcuts" hint in the footer rejects it, as does a heading with more text
// after it unless that text is a "Group:" part. Only the fixed footer can offer esc back, so the
// tabs-only case has no Back key.
TEST(CodexMenu, AgentCommandCenter) {
  // The footer pattern is anchored only at its end, so the two rows joined in front of the footer
  // do not stop it from matching.
  const std::string with_esc = "? help   esc back   ↑/↓ move   enter open   n new";
  const std::string without_esc = "? help   ↑/↓ move   enter open   n new";
  struct Case {
    const char* name;
    Rows rows;
    bool center;
    bool esc_back;
  };
  const Case cases[] = {
      {"tabs and the footer with esc back", center("Agent command center", with_esc), true, true},
      {"the footer alone", center("Agent command center", with_esc, false), true, true},
      {"the footer without esc back", center("Agent command center", without_esc, false), true,
       false},
      {"the short move hint",
       center("Agent command center", "? help   / move   enter open   n new", false), true, false},
      {"tabs without the footer", center("Agent command center", "loading sessions…"), true, false},
      {"a group in the heading", center("AGENT COMMAND CENTER   Group: work", with_esc), true,
       true},
      {"neither tabs nor footer", center("Agent command center", "loading sessions…", false), false,
       false},
      {"the composer's shortcuts hint",
       center("Agent command center", with_esc + "   ? for shortcuts"), false, false},
      {"a heading with more after it", center("Agent command center is open", with_esc), false,
       false},
  };
  for (const Case& c : cases) {
    const std::string screen = full_screen(c.rows);
    std::optional<Menu> menu = read_menu("codex", screen);
    EXPECT_EQ(is_agent_command_center("codex", screen), c.center) << c.name;
    if (!c.center) {
      // Another reader may still return a menu here; only a center-titled menu would be wrong.
      EXPECT_TRUE(!menu || menu->title != "Agent command center") << c.name;
      continue;
    }
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(menu->title, "Agent command center") << c.name;
    EXPECT_EQ(labels(*menu), Rows{"Back to session"}) << c.name;
    EXPECT_EQ(menu->navigation, NavigationKind::key) << c.name;
    EXPECT_EQ(menu->selected, 0u) << c.name;
    EXPECT_EQ(menu->rows.front(), c.rows.front()) << c.name;
    EXPECT_EQ(menu->rows.back(), c.rows.back()) << c.name;
    // The selected row is the footer, which is also the menu's last row.
    EXPECT_EQ(menu->selected_row, menu->rows.size() - 1) << c.name;
    // The key is the Esc byte: a keys request for the center sends exactly
    // that. The menu's text still says what Esc does.
    EXPECT_EQ(menu->options[0].key, c.esc_back ? std::optional<std::string>("\x1b") : std::nullopt)
        << c.name;
    EXPECT_EQ(menu->cancel, c.esc_back ? MenuCancel::by_esc : MenuCancel::none) << c.name;
    // The menu text is the title, then the one option, then the line the center reader appends to
    // say what Esc does.
    EXPECT_EQ(menu->text, std::string("Agent command center\nBack to session\n") +
                              (c.esc_back ? "esc back" : "no return"))
        << c.name;
  }
}

TEST(CodexMenu, CommandCenterComesBeforeAList) {
  // The center's session list can hold numbered rows; the center wins.
  Rows rows = center("Agent command center", "? help   esc back   ↑/↓ move   enter open   n new");
  // Inserting at index 4 puts the numbered rows just under the blank below the tabs row. The
  // center layout is tried before the numbered one, so it wins.
  rows.insert(rows.begin() + 4, {"› 1. Yes", "  2. No"});
  std::optional<Menu> menu = read_menu("codex", full_screen(rows));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title, "Agent command center");
}

// The notice Codex shows when the conversation is open in another app.
Rows notice(const Rows& between, const Rows& footer) {
  // The title row comes first, then the body rows, then the footer rows.
  Rows rows = {"• This conversation is open in another app"};
  rows.insert(rows.end(), between.begin(), between.end());
  rows.insert(rows.end(), footer.begin(), footer.end());
  return rows;
}

// The body is split across two rows and matched after the rows are joined and runs of blanks
// collapsed. The retry row must be one to six rows below the title, and the last non-empty row at
// most two rows below the retry row. The collapsed footer needs the exit hint, while the
// transcript hint is optional and letters match in either case.
TEST(CodexMenu, OpenInAnotherApp) {
  // With this body the title is row 0, the body rows 1 to 4 and the retry row 5, five rows apart.
  const Rows body = {"", "  Close it there and press R to", "  continue here.", ""};
  const Rows footer = {"r retry   f fork", "←/esc command center   ⌃c/q exit   ⌃t transcript"};
  struct Case {
    const char* name;
    Rows rows;
    bool menu;
  };
  const Case cases[] = {
      {"the notice", notice(body, footer), true},
      {"the footer on one row", notice(body, {"R RETRY  F FORK  ←/Esc command center  ⌃C/q exit"}),
       true},
      {"a blank row inside the footer",
       notice(body, {"r retry   f fork", "", "←/esc command center   ⌃c/q exit"}), true},
      {"without the exit hint", notice(body, {"r retry   f fork", "←/esc command center"}), false},
      {"without the body", notice({"", "  Something else.", ""}, footer), false},
      {"the retry row too far below", notice(concat(body, {"", "", "", ""}), footer), false},
      {"the footer three rows below the retry row",
       notice(body, {"r retry   f fork", "", "", "←/esc command center   ⌃c/q exit"}), false},
      {"the title inside a longer word",
       concat({"• This conversation is open in another apple", "",
               "  Close it there and press R to continue here.", ""},
              footer),
       false},
  };
  for (const Case& c : cases) {
    std::optional<Menu> menu = read_menu("codex", full_screen(c.rows));
    if (!c.menu) {
      EXPECT_EQ(menu, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(menu) << c.name;
    EXPECT_EQ(menu->title, "This conversation is open in another app") << c.name;
    EXPECT_EQ(labels(*menu), (Rows{"retry", "fork"})) << c.name;
    EXPECT_EQ(menu->options[0].key, "r") << c.name;
    EXPECT_EQ(menu->options[1].key, "f") << c.name;
    EXPECT_EQ(menu->navigation, NavigationKind::key) << c.name;
    EXPECT_EQ(menu->cancel, MenuCancel::by_esc) << c.name;
    EXPECT_EQ(menu->rows.front(), c.rows.front()) << c.name;
    EXPECT_EQ(menu->rows.back(), c.rows.back()) << c.name;
    // Row 5 is the retry row in every accepted case.
    EXPECT_EQ(menu->rows[*menu->selected_row], c.rows[5]) << c.name;
  }
}

// A screen counts as a prompt search only with both the search title and its footer. The "codex"
// readers still find the approval below it, while the other agent name reads no menu from the same
// screen.
TEST(CodexMenu, ReadEvenWhileThePromptSearchIsOpen) {
  const std::string screen = full_screen(concat(concat({"Search prompts · 2 matches"}, kApproval),
                                                {"  Enter to use · Esc to cancel"}));
  ASSERT_TRUE(is_prompt_search(screen));
  EXPECT_TRUE(read_menu("codex", screen));
  EXPECT_EQ(read_menu("claude", screen), std::nullopt);
}

}  // namespace
}  // namespace mossbank::screen
