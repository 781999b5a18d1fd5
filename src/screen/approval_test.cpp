/*
 * Checks how approval questions are read, case by case through tables: classify_option_row on
 * single rows, is_choice_group on hand-built groups, approval_signs_in_rows on screens built by
 * screen_of, and is_approval_prompt with awaiting_approval on whole agent screens. Each loop
 * streams the row or case name with a failing expectation, so the broken case can be found. The
 * agent box fixtures hold what an idle agent draws: a question above such a box is transcript, and
 * a question read while the box is still visible is a prompt but not an awaited answer.
 */
#include "screen/approval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::concat;
using testing::dialog_screen;
using testing::full_screen;
using testing::kRule;
using testing::screen_of;

TEST(ClassifyOptionRow, MarkersNumbersAndWords) {
  struct Case {
    std::string row;
    bool selected;
    bool numbered;
    OptionKind kind;
  };
  // Traced: "❯ 1. Yes" loses "❯ " to the cursor pattern (selected) and "1. " to the number pattern
  // (numbered), leaving "Yes". "100. Yes" is no option because the number pattern takes one or two
  // digits only, so nothing is dropped and "100" starts no approval word. "1 (◉) Pick me" takes
  // the radio branch: filled and numbered, but "Pick" is no approval word. "Always-on" counts
  // because "-" ends the word.
  const Case cases[] = {
      {"❯ 1. Yes", true, true, OptionKind::approval_word},
      {"2. No, and tell Claude what to do differently", false, true, OptionKind::approval_word},
      {"3) Something else", false, true, OptionKind::other},
      {"› Allow once", true, false, OptionKind::approval_word},
      {"> [y] Yes", true, false, OptionKind::approval_word},
      {"(n) no", false, false, OptionKind::approval_word},
      {"Don’t ask again", false, false, OptionKind::approval_word},
      {"DON'T", false, false, OptionKind::approval_word},
      {"Yesterday", false, false, OptionKind::not_an_option},  // a word must end
      {"Always-on", false, false, OptionKind::approval_word},
      {"a (●) Allow once", true, true, OptionKind::approval_word},
      {"b (○) Reject", false, true, OptionKind::approval_word},
      {"1 (◉) Pick me", true, true, OptionKind::other},
      {"● main", true, false, OptionKind::not_an_option},
      {"Read 40 lines", false, false, OptionKind::not_an_option},
      {"100. Yes", false, false, OptionKind::not_an_option},  // three digits are no number
  };
  for (const Case& c : cases) {
    const OptionRow r = classify_option_row(c.row, 7);
    EXPECT_EQ(r.index, 7u);
    EXPECT_EQ(r.kind, c.kind) << c.row;
    // The flags of rows that are no option go unchecked, so the true selected flag listed for "●
    // main" carries no weight.
    if (r.kind == OptionKind::not_an_option) continue;
    EXPECT_EQ(r.selected, c.selected) << c.row;
    EXPECT_EQ(r.numbered, c.numbered) << c.row;
  }
}

TEST(IsChoiceGroup, NeedsTwoOfAKindAndOneOfThemSelected) {
  constexpr OptionKind worded = OptionKind::approval_word;
  constexpr OptionKind other = OptionKind::other;
  // The index is 0 in every row, since is_choice_group reads only the flags and the kind.
  auto row = [](bool selected, bool numbered, OptionKind kind) {
    return OptionRow{0, selected, numbered, kind};
  };
  using G = std::vector<OptionRow>;
  EXPECT_TRUE(is_choice_group(G{row(true, false, worded), row(false, false, worded)}));
  EXPECT_FALSE(is_choice_group(G{row(false, false, worded), row(false, false, worded)}));
  // Two numbered rows of kind other pass through the numbered count alone, with the second one
  // selected.
  EXPECT_TRUE(is_choice_group(G{row(false, true, other), row(true, true, other)}));
  // The selected one must be of the kind that counts twice.
  EXPECT_FALSE(is_choice_group(
      G{row(true, false, other), row(false, true, worded), row(false, false, worded)}));
  EXPECT_FALSE(is_choice_group(G{row(true, true, worded)}));
  EXPECT_FALSE(is_choice_group(G{}));
}

TEST(ApprovalSignsInRows, OneRowSigns) {
  struct Case {
    std::string row;
    bool sign;
  };
  // Traced: "Allow access to the folder" starts with allow but holds no "?", so it is no sign.
  // "approved earlier" fails because approve must be followed by a non-letter. "esc to cancel, 2
  // queued" and the double-spaced "· running" row match the status patterns and are refused, while
  // a single space leaves the hint a sign. "yes/no" and "y/nothing" fail because the y/n pattern
  // needs a y right before the slash and no letter after the n.
  const Case cases[] = {
      {"Do you want to proceed?", true},
      {"Allow access to the folder", false},
      {"Allow access?", true},
      {"⚠ Allow this command?", true},
      {"Approve the plan", true},
      {"approved earlier", false},
      {"Press esc to cancel", true},
      {"esc to cancel, 2 queued", false},
      {"esc to cancel  · running", false},
      {"esc to cancel · running", true},
      {"Continue? (y/n)", true},
      {"Overwrite [Y/n]", true},
      {"answer y/N", true},
      {"(Y)es / (N)o", true},
      {"[y] apply  [n] skip", true},
      {"(a/b/c)", true},
      {"yes/no", false},
      {"y/nothing", false},
      {"Enter to confirm · Esc to go back", true},
      {"Waiting for your approval", true},
      {"PERMISSION REQUIRED", true},
      {"Type something.", true},
      {"just some output", false},
      {"│ Do you want to make this edit? │", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(approval_signs_in_rows(screen_of({"transcript", c.row, ""})), c.sign) << c.row;
  }
}

TEST(ApprovalSignsInRows, OptionGroups) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    bool sign;
  };
  // The distance rule is traced on row indices: with two empty rows between them, "2. No" is 3
  // below "❯ 1. Yes" and joins its group; with three it is 4 below and starts a new group, and
  // neither group of one passes. A frame row judges the group gathered so far, so options above an
  // edge pass before "3. Later" is reached, while an edge between the two leaves each of them
  // alone.
  const Case cases[] = {
      {"numbered with a cursor", {"Run it?", "❯ 1. Yes", "  2. No"}, true},
      {"no marker: nothing selected", {"1. Yes", "2. No"}, false},
      {"worded with a cursor", {"› Allow once", "  Allow always", "  Reject"}, true},
      {"radio list", {"a (●) Approve", "b (○) Deny"}, true},
      {"one option only", {"❯ 1. Yes"}, false},
      {"rows within 3 of each other", {"❯ 1. Yes", "", "", "  2. No"}, true},
      {"rows 4 apart are two groups", {"❯ 1. Yes", "", "", "", "  2. No"}, false},
      {"a box edge judges the group", {"❯ 1. Yes", "  2. No", "╰────────╯", "  3. Later"}, true},
      {"a box edge splits the group", {"❯ 1. Yes", "╰────────╯", "  2. No"}, false},
      {"a markdown list in the transcript",
       {"Steps:", "1. Build it", "2. Test it", "3. Ship it"},
       false},
      {"an idle Claude box",
       {"❯ 1. Yes", "  2. No", kRule, "❯ ", kRule, "  ? for shortcuts"},
       false},
      {"a prompt marker that is no option starts the scan below it",
       {"❯ 1. Yes", "  2. No", "> fix the tests"},
       false},
      {"so does one with a no-break space after its glyph",
       {"❯ 1. Yes", "  2. No", ">\u00a0fix the tests"},
       false},
      {"an edge of OpenCode's box splits the group", {"❯ 1. Yes", "╹▀▀▀▀▀▀▀▀", "  2. No"}, false},
  };
  for (const Case& c : cases) {
    // A leading output row keeps each case's first row off the top of the screen.
    std::vector<std::string> rows = {"some output"};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(approval_signs_in_rows(screen_of(rows)), c.sign) << c.name;
  }
}

// The count walks up from the bottom and skips empty rows, so the trailing empty row is never one
// of the twenty; the scan starts at the twentieth.
TEST(ApprovalSignsInRows, OnlyTheLastTwentyNonEmptyRows) {
  for (int filler : {19, 20}) {
    std::vector<std::string> rows = {"Do you want to proceed?"};
    for (int k = 0; k < filler; ++k) rows.push_back("line " + std::to_string(k));
    rows.push_back("");
    // With 19 rows below it the question is the 20th non-empty row from
    // the bottom; with 20, the 21st.
    EXPECT_EQ(approval_signs_in_rows(screen_of(rows)), filler == 19) << filler;
  }
}

// The escape codes are stripped and the "│" side bars trimmed, so the rows read "❯ 1. Yes" and "2.
// No", and the bottom edge, a frame row, closes that group as a choice.
TEST(ApprovalSignsInRows, StylingAndSideBarsAreIgnored) {
  EXPECT_TRUE(
      approval_signs_in_rows("│ \x1b[0;7m❯ 1. Yes\x1b[0m   │\n│   2. No      │\n╰──────────────╯"));
}

// Rows above the "❯ " row that follows a rule are transcript, so a question drawn above this box
// is no sign.
const std::vector<std::string> kClaudeBox = {kRule, "❯ ", kRule, "  ? for shortcuts"};
const std::vector<std::string> kCodexBox = {
    "› Ask Codex to do anything", "", "  gpt-5.1-codex default · ~/project", "  ? for shortcuts"};
const std::vector<std::string> kGrokBox = {"╭──────────────────────────────────────────╮",
                                           "│ > Type a message...                      │",
                                           "╰──────────────────── grok-4 · ~/p ───────╯"};

TEST(AwaitingApproval, QuestionsAndInputBoxes) {
  struct Case {
    const char* name;
    std::optional<std::string_view> agent;
    std::string screen;
    bool prompt;
    bool awaiting;
  };
  const std::vector<std::string> proceed = {"Do you want to proceed?", "❯ 1. Yes", "  2. No", "",
                                            "Esc to cancel"};
  // "Claude's box with a question below it" splits the two answers: the "(y/n)" row lies below the
  // prompt row and is read, but the visible box keeps it from being awaited. The Grok box whose
  // edge holds "esc to cancel · grok-4" is read as a question through that hint alone.
  const Case cases[] = {
      {"a generic menu", std::nullopt, dialog_screen(proceed), true, true},
      {"a menu without approval words", "cursor",
       dialog_screen({"Select model", "❯ 1. Default", "  2. Opus", "  3. Haiku"}), true, true},
      {"a menu for Claude Code", "claude", dialog_screen(proceed), true, true},
      {"Claude Code idle", "claude", full_screen(kClaudeBox), false, false},
      {"an answered question above Claude's box", "claude",
       full_screen(concat({"Do you want to proceed?", "❯ 1. Yes", "  2. No", ""}, kClaudeBox)),
       false, false},
      {"a numbered list in Claude's transcript", "claude",
       full_screen(concat({"● Here is the plan:", "  1. Read", "  2. Check", "  3. Write", ""},
                          kClaudeBox)),
       false, false},
      {"Claude's box with a question below it", "claude",
       full_screen({kRule, "❯ ", kRule, "  Allow edits? (y/n)"}), true, false},
      {"a Codex approval", "codex",
       full_screen({"  Would you like to run the following command?", "", "  $ touch notes.txt", "",
                    "› 1. Yes, proceed (y)", "  2. No, and tell Codex what to do differently (esc)",
                    "", "  Press enter to confirm or esc to cancel"}),
       true, true},
      {"Codex idle", "codex", full_screen(kCodexBox), false, false},
      {"Codex's box under a finished question", "codex",
       full_screen(concat({"  Would you like to run it?", "› 1. Yes, proceed (y)", "  2. No", ""},
                          kCodexBox)),
       false, false},
      {"a Grok radio question", "grok",
       full_screen({"Allow this edit?", "a (●) Allow once", "b (○) Allow always", "c (○) Deny", "",
                    "Ctrl+o:always-approve"}),
       true, true},
      // A bare box counts only while no question shows.
      {"Grok's box with a hint in its bottom edge", "grok",
       full_screen({"╭──────────────────────────────────────────╮",
                    "│ > Type a message...                      │",
                    "╰──────────── esc to cancel · grok-4 ─────╯"}),
       true, true},
      {"Grok idle", "grok", full_screen(kGrokBox), false, false},
      {"an OpenCode permission row", "opencode",
       full_screen({"┃  △ Permission required", "┃    $ touch notes.txt", "┃",
                    "┃   Allow once   Allow always   Reject", "┃", "┃  ⇆ select  enter confirm"}),
       true, true},
      {"a Copilot list", "copilot", full_screen({"│ Run this command?", "│ ❯ 1. Yes", "│   2. No"}),
       true, true},
      {"markdown numbers and plain output", std::nullopt,
       full_screen({"Steps:", "1. Build it", "2. Test it", "Done."}), false, false},
  };
  // awaiting is never true where prompt is false, since awaiting_approval first asks
  // is_approval_prompt.
  for (const Case& c : cases) {
    EXPECT_EQ(is_approval_prompt(c.agent, c.screen), c.prompt) << c.name;
    EXPECT_EQ(awaiting_approval(c.agent, c.screen), c.awaiting) << c.name;
  }
}

}  // namespace
}  // namespace mossbank::screen
