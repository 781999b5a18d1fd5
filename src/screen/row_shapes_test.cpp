/*
 * Table-driven checks of every row test in row_shapes.h: each group has one case list, and every
 * row in it runs through all the tests of that group, so each case also pins down what the row is
 * not. The last two tests build whole screens around the same rows with the test_screens.h
 * helpers. They expect the approval, command-line, input-box, input-pane and menu readers to agree
 * with is_prompt_row or is_frame_row, so a change to a shape has to keep those readers in step.
 */
#include "screen/row_shapes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screen/approval.h"
#include "screen/command_line.h"
#include "screen/input_boxes.h"
#include "screen/input_pane.h"
#include "screen/menu.h"
#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::full_screen;
using testing::kRule;
using testing::screen_of;
using Rows = std::vector<std::string>;

TEST(RowShapes, Rules) {
  struct Case {
    const char* row;
    // Each flag is the expected result of the named test for the row. The loop checks all three on
    // every row, so a row that must fail one test is still listed with false.
    bool rule;      // is_rule_row
    bool bare;      // is_bare_rule_row
    bool rule_run;  // has_rule_run
  };
  // The cases probe each bound. Seven light dashes miss the eight the anchored tests need but
  // still make a run of six. An indented rule fails both anchored tests. "───── ─────" has two
  // runs of five, so even has_rule_run rejects it. Heavy "━" counts for is_rule_row but not for
  // the light-only bare rule.
  const Case cases[] = {
      {"────────", true, true, true},
      {"───────", false, false, true},
      {"━━━━━━━━", true, false, true},
      {"━━━━━━━━━━ title", true, false, true},
      {"──────────2─", true, false, true},  // Grok's numbered rule
      {" ────────", false, false, true},
      {"text ══════ text", false, false, true},
      {"▔▔▔▔▔▔", false, false, true},
      {"───── ─────", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_rule_row(c.row), c.rule) << c.row;
    EXPECT_EQ(is_bare_rule_row(c.row), c.bare) << c.row;
    EXPECT_EQ(has_rule_run(c.row), c.rule_run) << c.row;
  }
  // Nineteen light dashes, one short of the 20 that Antigravity's box needs. Adding one more dash
  // crosses the bound.
  const std::string nineteen = "───────────────────";
  EXPECT_FALSE(is_bare_rule_row(nineteen, 20));
  EXPECT_TRUE(is_bare_rule_row(nineteen + "─", 20));
}

TEST(RowShapes, PromptRows) {
  struct Case {
    const char* row;
    bool prompt;  // is_prompt_row: Claude Code's "❯"
    bool agent;   // is_agent_prompt_row
    bool marker;  // is_prompt_marker_row
    bool shell;   // is_shell_mode_row
  };
  const Case cases[] = {
      {"❯", true, true, true, false},
      {"❯ fix it", true, true, true, false},
      {"❯\u00a0fix it", true, true, true, false},
      {"❯\u3000fix it", true, true, true, false},
      {"❯fix it", false, false, true, false},
      {" ❯ fix it", false, false, true, false},
      {"  › x", false, false, true, false},
      {"▶", false, false, true, false},
      {"› fix it", false, true, true, false},
      {"▶ a", false, false, true, false},
      {"> fix it", false, true, false, false},
      {">\u00a0fix it", false, true, false, false},
      {">>= 3", false, false, false, false},
      {"(ab)> fix it", false, true, false, false},
      {"(a)>", false, true, false, false},
      {"(abcd)> fix it", false, false, false, false},
      {"()> fix it", false, false, false, false},
      {"(ab)>x", false, false, false, false},
      {"! ls", false, false, false, true},
      {"!", false, false, false, true},
      {"!ls", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_prompt_row(c.row), c.prompt) << c.row;
    EXPECT_EQ(is_agent_prompt_row(c.row), c.agent) << c.row;
    EXPECT_EQ(is_prompt_marker_row(c.row), c.marker) << c.row;
    EXPECT_EQ(is_shell_mode_row(c.row), c.shell) << c.row;
  }
  // Other agents name their glyphs.
  EXPECT_TRUE(is_prompt_row("> fix it", U">"));
  // Naming glyphs replaces the default "❯" instead of adding to it. With only ">" given, Claude
  // Code's glyph no longer counts, and "❯" counts again only when the list names both.
  EXPECT_FALSE(is_prompt_row("❯ fix it", U">"));
  EXPECT_TRUE(is_prompt_row("❯", U">❯"));
}

TEST(RowShapes, ClaudesPromptRowWhereItIsAndWhenItIsOpen) {
  struct Case {
    const char* name;
    Rows rows;
    bool shell_mode;
    std::optional<size_t> prompt;  // find_prompt_row
    std::optional<size_t> open;    // find_open_prompt_row
  };
  // Each case gives the expected index, or nullopt, for both finders. "the first row" fails
  // because a prompt in row 0 has no row above it to hold the rule. "the lowest box" gets row 3
  // because the search runs upward from the bottom. The two finders part only when a menu cursor
  // sits below the box, or when a shell-mode row has no rule below it.
  const Case cases[] = {
      {"the box", {kRule, "❯ hi", kRule}, false, 1, 1},
      {"the box, empty", {kRule, "❯ "}, false, 1, 1},
      {"no rule above", {"text", "❯ hi"}, false, std::nullopt, std::nullopt},
      {"the first row", {"❯ "}, false, std::nullopt, std::nullopt},
      {"not in the first column", {kRule, " ❯ hi"}, false, std::nullopt, std::nullopt},
      {"the glyph without its blank", {kRule, "❯hi"}, false, std::nullopt, std::nullopt},
      {"the lowest box", {kRule, "❯ old", kRule, "❯\u00a0new"}, false, 3, 3},
      {"a menu's cursor below the box", {kRule, "❯ hi", kRule, " ❯ 1. Yes"}, false, 1,
       std::nullopt},
      {"shell mode", {kRule, "! ls", kRule}, true, 1, 1},
      {"shell mode not asked for", {kRule, "! ls", kRule}, false, std::nullopt, std::nullopt},
      {"shell mode not asked for, no rule below", {kRule, "! ls"}, false, std::nullopt,
       std::nullopt},
      {"shell mode without a rule below", {kRule, "! ls"}, true, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_prompt_row(c.rows, c.shell_mode), c.prompt) << c.name;
    EXPECT_EQ(find_open_prompt_row(c.rows, c.shell_mode), c.open) << c.name;
  }
}

TEST(RowShapes, FrameRows) {
  struct Case {
    const char* row;
    bool frame;   // is_frame_row
    bool dashed;  // is_dashed_row
    bool edge;    // is_box_edge_row
  };
  const Case cases[] = {
      {"────────", true, false, false},
      {"╭──────╮", true, false, true},
      {"├──────┤", true, false, true},
      {"└", true, false, true},
      {"╰──────╯ x", false, false, false},
      {"╰──╮──╯", true, false, false},
      {"╹▀▀▀▀▀▀▀▀", true, false, false},
      {"- - - -", true, true, false},
      {"┄┄┄┄", true, true, false},
      {"══\u00a0══", true, false, false},
      {"│", false, false, false},
      {"──── x", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_frame_row(c.row), c.frame) << c.row;
    EXPECT_EQ(is_dashed_row(c.row), c.dashed) << c.row;
    EXPECT_EQ(is_box_edge_row(c.row), c.edge) << c.row;
  }
}

TEST(RowShapes, SideBars) {
  // Lengths are in bytes: each bar glyph is three bytes of UTF-8. A no-break space gives 0 because
  // only the listed blanks and bars count. A bar at the other end counts only when at_start is
  // false.
  EXPECT_EQ(side_bar_length(" x", true), 1u);
  EXPECT_EQ(side_bar_length("\tx", true), 1u);
  EXPECT_EQ(side_bar_length("│x", true), 3u);
  EXPECT_EQ(side_bar_length("┃x", true), 3u);
  EXPECT_EQ(side_bar_length("║x", true), 3u);
  EXPECT_EQ(side_bar_length("x│", true), 0u);
  EXPECT_EQ(side_bar_length("x│", false), 3u);
  EXPECT_EQ(side_bar_length("\u00a0x", true), 0u);
  EXPECT_EQ(side_bar_length("", true), 0u);

  // Option texts keep other white space for their reader; the generic
  // reader's box text is a question as it stands, and loses it.
  EXPECT_EQ(trim_side_bar_ends("  ║ text ║  "), "text");
  // The same row trimmed two ways: trim_side_bar_ends stops at the no-break spaces, while
  // trim_box_text removes them as white space.
  EXPECT_EQ(trim_side_bar_ends("│\u00a0text\u00a0│"), "\u00a0text\u00a0");
  EXPECT_EQ(trim_box_text("│\u00a0text\u00a0│"), "text");
  // Only the ends are trimmed, so a bar inside the text stays. "║" is not in trim_box_text's set
  // and survives whole, and a row of only bars and blanks trims to empty.
  EXPECT_EQ(trim_box_text(" ┃ a │ b ┃ "), "a │ b");
  EXPECT_EQ(trim_box_text("║ text ║"), "║ text ║");
  EXPECT_EQ(trim_box_text("│ │"), "");
}

// Claude Code's prompt row reads the same to the approval test, the box and
// pane readers and the command line, and Copilot's box between rules reads
// its "❯" row the same way.
TEST(RowShapes, EveryReaderTakesTheSamePromptRow) {
  // Each row, prompt or not, goes through every reader, and each is expected to agree with
  // is_prompt_row. A glyph followed by a tab or the row's end counts like one followed by a space,
  // and "❯fix it" must fail everywhere.
  for (const char* row :
       {"❯ fix it", "❯\u00a0fix it", "❯\u3000fix it", "❯\tfix it", "❯fix it", "❯"}) {
    const bool prompt = is_prompt_row(row);
    const std::string claude = full_screen({kRule, row, kRule, "  ? for shortcuts"});
    EXPECT_EQ(has_claude_prompt_box(claude, false), prompt) << row;
    EXPECT_EQ(read_input_pane(claude, false).has_value(), prompt) << row;
    EXPECT_EQ(claude_box_rows(claude) > 0, prompt) << row;
    EXPECT_EQ(read_rule_box("copilot", full_screen({kRule, row, kRule, " ~/work"})).has_value(),
              prompt)
        << row;
    // The rows above the prompt are transcript.
    EXPECT_EQ(approval_signs_in_rows(screen_of({"Do you want to proceed?", kRule, row, kRule})),
              !prompt)
        << row;
  }
}

// A frame row ends the question above a menu and the approval test's group
// of option rows alike.
TEST(RowShapes, EveryReaderTakesTheSameFrameRow) {
  // The rows mix frame rows (rounded, OpenCode's block edges, a rule split by a no-break space, a
  // double rule) with two that are not: a side-barred text row and plain text.
  for (const char* row :
       {"╰────────╯", "╹▀▀▀▀▀▀▀▀", "▄▄▄▄▄▄", "──\u00a0──", "══════", "│ text", "plain text"}) {
    const bool frame = is_frame_row(row);
    const std::vector<TrimmedRow> rows = trim_side_bars(screen_of({"Question", row, "❯ 1. Yes"}));
    // For a frame row the test expects 2 in .second, and 0 for any other row.
    EXPECT_EQ(frame_rows(rows, 2).second, frame ? 2u : 0u) << row;
    // Between two option rows, a frame row ends the first group so no approval is seen. Any other
    // row leaves "❯ 1. Yes" and "  2. No" together, which the test expects to read as an approval.
    EXPECT_EQ(approval_signs_in_rows(screen_of({"some output", "❯ 1. Yes", row, "  2. No"})),
              !frame)
        << row;
  }
}

}  // namespace
}  // namespace mossbank::screen
