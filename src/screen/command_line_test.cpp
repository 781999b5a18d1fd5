/*
 * Checks the command-line reader on small screens built by the test helpers. It covers the
 * prompt-start test, how styled rows split into cells, and what read_command returns for hints,
 * rows, shell mode and missing rules. It also covers the white-space helpers, the box checks, text
 * left behind, shell mode and the search popup.
 */
#include "screen/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::full_screen;
using testing::kRule;
using testing::screen_of;

// Column 2 is right after "❯ ", since the glyph and its blank take one column each. Typed "abc"
// puts column 5 past the input, so that case is false. A faint hint does not shift the start,
// because escapes take no column.
TEST(CursorAtPromptStart, RightAfterTheGlyph) {
  const std::string empty = screen_of({"──────────", "❯ ", "──────────"});
  EXPECT_TRUE(cursor_at_prompt_start(empty, 2, 1));
  EXPECT_FALSE(cursor_at_prompt_start(empty, 1, 1));
  EXPECT_FALSE(cursor_at_prompt_start(empty, 2, 2));
  EXPECT_FALSE(cursor_at_prompt_start(screen_of({"──────────", "❯ abc"}), 5, 1));
  EXPECT_TRUE(
      cursor_at_prompt_start(screen_of({"──────────", "\x1b[0m❯ \x1b[0;2mhint\x1b[0m"}), 2, 1));
  EXPECT_FALSE(cursor_at_prompt_start(screen_of({"text", "❯ "}), 2, 1));  // no rule above
}

// SGR 22 ends the faint b and 27 ends the inverse d, so b, grey e and grey g are the only hints,
// and d is the only cursor cell.
TEST(StyledRowCells, LooksAndCut) {
  const std::vector<std::string> rows = {
      "a\x1b[2mb\x1b[22mc\x1b[7md\x1b[27m\x1b[90me\x1b[31mf\x1b[90mg\x1b[0mh\x1b[38;5;90mi\x1b[K"};
  std::vector<CommandCell> cells = styled_row_cells(rows, 0, std::nullopt, false);
  std::string placeholders, inverse;
  for (const CommandCell& c : cells) {
    placeholders += c.placeholder ? '1' : '0';
    inverse += c.inverse ? '1' : '0';
  }
  EXPECT_EQ(cells_to_string(cells), "acdfhi");
  EXPECT_EQ(placeholders, "010010100");  // 38;5;90 is a colour index, not grey
  EXPECT_EQ(inverse, "000100000");

  // The cut keeps a cell while the widths before it are under the column;
  // wide characters count two.
  const std::vector<std::string> wide = {"❯ 日本語 text"};
  // The columns are ❯ 0, blank 1, 日 2, 本 4, 語 6 and blank 8. At column 8 or 7, 語 (starting at 6)
  // is kept. At column 6 it is dropped.
  ScreenCursor at8{8, 0};
  EXPECT_EQ(cells_to_string(styled_row_cells(wide, 0, at8, true)), "❯ 日本語");
  ScreenCursor at7{7, 0};
  EXPECT_EQ(cells_to_string(styled_row_cells(wide, 0, at7, true)), "❯ 日本語");
  ScreenCursor at6{6, 0};
  EXPECT_EQ(cells_to_string(styled_row_cells(wide, 0, at6, true)), "❯ 日本");
  // The cut applies only on the cursor's row, and a row index past the rows gives no cells.
  ScreenCursor other_row{2, 1};
  EXPECT_EQ(cells_to_string(styled_row_cells(wide, 0, other_row, true)), "❯ 日本語 text");
  EXPECT_TRUE(styled_row_cells(wide, 5, std::nullopt, false).empty());
}

// Fullwidth Ａ counts two while halfwidth U+FF61 counts one. The glyph and the rule character count
// one, which the column sums above rely on.
TEST(IsWideChar, Ranges) {
  EXPECT_TRUE(is_wide_char(U'日'));
  EXPECT_TRUE(is_wide_char(U'한'));
  EXPECT_TRUE(is_wide_char(U'Ａ'));
  EXPECT_TRUE(is_wide_char(0x1F600));
  EXPECT_FALSE(is_wide_char(U'a'));
  EXPECT_FALSE(is_wide_char(U'❯'));
  EXPECT_FALSE(is_wide_char(U'─'));
  EXPECT_FALSE(is_wide_char(0xFF61));  // halfwidth katakana punctuation
}

TEST(ReadCommand, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<std::string> bottom;
    bool shell_mode;
    std::optional<ScreenCursor> cursor;  // row counted from the first of `bottom`
    bool cut;
    std::string command;
  };
  const std::optional<ScreenCursor> none;
  // Continuation rows lose up to two leading blanks, so " b" gives "b" and "   c" gives " c". A
  // "!" row is read only in shell mode, and then keeps its "!".
  const Case cases[] = {
      {"only a faint hint",
       {kRule, "❯ \x1b[0;2mTry \"fix lint errors\"\x1b[0m", kRule},
       false,
       none,
       false,
       ""},
      {"the cursor block, then a hint",
       {kRule, "❯ \x1b[0;7mT\x1b[0;2mry \"fix\"\x1b[0m", kRule},
       false,
       none,
       false,
       ""},
      {"two rows",
       {kRule, "❯ make it faster", "  and smaller", kRule},
       false,
       none,
       false,
       "make it faster\nand smaller"},
      {"a one-blank indent", {kRule, "❯ a", " b", "   c", kRule}, false, none, false, "a\nb\n c"},
      {"cut at the cursor",
       {kRule, "❯ hello world", kRule},
       false,
       ScreenCursor{7, 1},
       true,
       "hello"},
      {"no cut without the flag",
       {kRule, "❯ hello world", kRule},
       false,
       ScreenCursor{7, 1},
       false,
       "hello world"},
      {"cursor at the prompt's start",
       {kRule, "❯ \x1b[0;90msuggestion\x1b[0m", kRule},
       false,
       ScreenCursor{2, 1},
       false,
       ""},
      {"a grey tail is left out",
       {kRule, "❯ fix \x1b[0;90mthe bug\x1b[0m", kRule},
       false,
       none,
       false,
       "fix"},
      {"shell mode keeps the !", {kRule, "! ls -la", kRule}, true, none, false, "! ls -la"},
      {"shell row without shell mode", {kRule, "! ls -la", kRule}, false, none, false, ""},
      {"no rule above", {"", "❯ hello", kRule}, false, none, false, ""},
      {"no rule below: to the end", {kRule, "❯ one", "  two"}, false, none, false, "one\ntwo"},
      {"no-break space after the glyph", {kRule, "❯\u00a0hi", kRule}, false, none, false, "hi"},
  };
  for (const Case& c : cases) {
    std::optional<ScreenCursor> cursor = c.cursor;
    // full_screen ends a 50-row screen with the given rows, so a relative cursor row moves down by
    // 50 minus their count. With three rows, row 1 becomes screen row 48.
    const size_t first = 50 - c.bottom.size();
    if (cursor) cursor->row += first;
    EXPECT_EQ(read_command(full_screen(c.bottom),
                           {.shell_mode = c.shell_mode, .cursor = cursor, .cut_at_cursor = c.cut}),
              c.command)
        << c.name;
  }
}

// U+3000 and U+00A0 count as leading blanks before "!". Stripping also removes the vertical tab
// and U+2028.
TEST(ClaudeText, ShellTextsAndWhiteSpace) {
  struct Case {
    const char* text;
    bool shell;
    const char* stripped;
  };
  const std::vector<Case> cases = {
      {"!ls -l", true, "!ls-l"},
      {" \t!ls", true, "!ls"},
      {"\u3000\u00a0!x", true, "!x"},  // Unicode blanks lead too
      {"a !b", false, "a!b"},
      {"", false, ""},
      {"one\ntwo\x0b three\u2028", false, "onetwothree"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_shell_text(c.text), c.shell) << c.text;
    EXPECT_EQ(strip_white_space(c.text), c.stripped) << c.text;
  }
}

TEST(ClaudeBox, RowsDraftAndWhatIsShown) {
  const std::string two_rows = full_screen({kRule, "❯ make it faster", "  and smaller", kRule});
  const std::string one_row = full_screen({kRule, "❯ fix \x1b[0;90mthe bug\x1b[0m", kRule});
  const std::string no_rule = full_screen({kRule, "❯ one", "  two", ""});
  const std::string no_box = full_screen({"  1. Yes", "  2. No"});
  EXPECT_EQ(claude_box_rows(two_rows), 2u);
  EXPECT_EQ(claude_box_rows(one_row), 1u);
  EXPECT_EQ(claude_box_rows(no_rule), 1u);
  EXPECT_EQ(claude_box_rows(no_box), 0u);

  // One draft line is enough, and lines match with white space removed, so "faster and" is found
  // across both box rows.
  EXPECT_TRUE(text_in_command_line("faster and", two_rows));
  EXPECT_TRUE(text_in_command_line("other\nfix", one_row));
  EXPECT_FALSE(text_in_command_line("the bug", one_row));  // grey is a hint
  EXPECT_FALSE(text_in_command_line("fix", no_box));

  // The whole text must show, not just a part of it. A paste marker matches any text, and ""
  // matches a screen without a box.
  const struct {
    std::string screen;
    std::string text;
    bool shown;
  } shown[] = {
      {two_rows, "make it faster\nand smaller", true},
      {two_rows, "makeit faster and  smaller", true},  // white space aside
      {two_rows, "make it faster", false},
      {full_screen({kRule, "❯ [Pasted text #2 +40 lines]", kRule}), "anything", true},
      {no_box, "", true},
  };
  for (const auto& c : shown)
    EXPECT_EQ(command_line_shows(c.screen, {}, c.text), c.shown) << c.text;
}

// Trailing blanks are ignored, the command needs a blank before it, and a row that is just the
// trimmed text counts.
TEST(TextLeftBehind, RowEndingInTheCommandOrTheText) {
  const struct {
    const char* screen;
    bool left;
  } cases[] = {
      {"┃ /models  \n", true},      {"  > /models", true},
      {"/models", false},  // no blank before the command
      {"   /models more  ", true},  {"a/models", false},
      {"┃\n┃ Ask anything", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_left_behind(c.screen, "/models more", "/models"), c.left) << c.screen;
}

// The "!" row needs a rule both right above and right below it.
TEST(IsShellModePrompt, RulesAroundTheBangRow) {
  EXPECT_TRUE(is_shell_mode_prompt(full_screen({kRule, "! ls -la", kRule, "  ! for bash mode"})));
  EXPECT_FALSE(is_shell_mode_prompt(full_screen({kRule, "! ls -la", ""})));
  EXPECT_FALSE(is_shell_mode_prompt(full_screen({"text", "! ls -la", kRule})));
  // A prompt row below ends the search.
  EXPECT_FALSE(is_shell_mode_prompt(full_screen({kRule, "! ls", kRule, "", kRule, "❯ ", kRule})));
  // A prompt row above does not.
  EXPECT_TRUE(is_shell_mode_prompt(full_screen({"❯ earlier", kRule, "! ls", kRule})));
  // The top row is never looked at.
  EXPECT_FALSE(is_shell_mode_prompt(screen_of({"! ls", kRule})));
}

// Four leading blanks pass but five fail. A title with no indent passes with a " · " tail. A
// missing footer or extra words fail.
TEST(IsPromptSearch, TitleAndFooter) {
  const std::string footer = "  Enter to use · Esc to cancel";
  EXPECT_TRUE(is_prompt_search(full_screen({"    Search prompts", "  > fix", footer})));
  EXPECT_TRUE(is_prompt_search(full_screen({"Search prompts · 12 matches", "  > fix", footer})));
  EXPECT_FALSE(is_prompt_search(full_screen({"     Search prompts", "  > fix", footer})));
  EXPECT_FALSE(is_prompt_search(full_screen({"    Search prompts", "  > fix"})));
  EXPECT_FALSE(is_prompt_search(full_screen({"    Search prompts here", footer})));
}

}  // namespace
}  // namespace mossbank::screen
