/*
 * Checks, case by case, how the screen readers find and read each agent's input box. Builder
 * helpers lay out the bottom rows that one agent draws around its input. full_screen or screen_of
 * turns those rows into a screen, and each table row pairs that screen with the expected flag or
 * text. An approval test is passed in with the screen, so the approval cases reuse the box rows
 * and differ only in the question placed above them. Several tests run two readers over the same
 * screen, which ties the emptiness answer to the text that is read.
 */
#include "screen/input_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/test_screens.h"

namespace mossbank::screen {
namespace {

using testing::concat;
using testing::full_screen;
using testing::kRule;
using testing::screen_of;
using Rows = std::vector<std::string>;

// The rule that the antigravity and copilot builders put above and below the input rows; cases
// also place it by hand where a rule must be missing, doubled or last.
const std::string kLongRule = "──────────────────────────────────────────────────────────────";

// The default approval test of a case: it never sees a question, so has_input_box is decided by
// the rows of the box alone.
bool no_approval(std::optional<AgentName>, std::string_view) { return false; }
// Stands in for the approval test: a question row on screen.
bool asks(std::optional<AgentName>, std::string_view screen) {
  // Any screen holding that phrase counts, whatever the agent, so adding one question row above a
  // box turns a box case into an approval case.
  return screen.find("Do you want") != std::string_view::npos;
}

// Grok: a rounded box whose bottom edge carries the status.
Rows grok(const Rows& inside) {
  Rows rows = {"╭──────────────────────────────────────╮"};
  rows.insert(rows.end(), inside.begin(), inside.end());
  // The status text sits inside the bottom rule; the case with a lone bar row and neither edge is
  // no box.
  rows.push_back("╰──── grok-4 · ~/proj ──────────────────╯");
  return rows;
}

// Codex: the composer, a row of one blank, the status row, the footer.
Rows codex(const Rows& composer, bool footer = true) {
  // The composer rows come first, and the row of one blank separates them from the status row, as
  // CodexBox shows real screens do.
  Rows rows = composer;
  rows.push_back(" ");
  rows.push_back("  gpt-5-codex high · 100% context left · ~/work/project");
  // Without the footer, a lone "›" is no box and input_box_is_empty is false; only a placeholder
  // or typed text keeps the box.
  if (footer) rows.push_back("  ? for shortcuts");
  return rows;
}

// OpenCode: every row padded with blanks to the pane's width.
Rows opencode(const std::string& input) {
  // Every row ends in 30 blanks, so readers must trim row ends: "make it faster   " reads back as
  // "make it faster".
  const std::string pad(30, ' ');
  return {"  ┃" + pad,
          "  ┃  " + input + pad,
          "  ┃" + pad,
          "  ┃  Build · claude-sonnet-4 Anthropic" + pad,
          "  ╹▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀",
          "                          tab switch agent  ctrl+p commands"};
}

// Antigravity: the input between two long rules, the status row below.
Rows antigravity(const Rows& input, const std::string& status = "? for shortcuts") {
  // Rows are: rule, input rows, rule, status row. The default status is the shortcuts hint, which
  // lets a cut-short mode line count as empty.
  Rows rows = {kLongRule};
  rows.insert(rows.end(), input.begin(), input.end());
  rows.push_back(kLongRule);
  rows.push_back(status);
  return rows;
}

// Copilot: the "❯" row and its rows between two rules, the status row below.
Rows copilot(const Rows& input, const std::string& status = " Interactive · Manual Approval") {
  // A path row comes before the first rule, so the rule is not the screen's first row; the default
  // status row names the mode.
  Rows rows = {" ~/work/project [⎇ main]", kLongRule};
  rows.insert(rows.end(), input.begin(), input.end());
  rows.push_back(kLongRule);
  rows.push_back(status);
  return rows;
}

TEST(HasInputBox, ByAgent) {
  struct Case {
    const char* name;
    std::optional<AgentName> agent;
    Rows bottom;
    bool box;
    ApprovalTest approval = no_approval;
  };
  // shell_mode is false for every case, and the flag is tried after the loop. The cases show that
  // an agent whose box is not read (cline, or no agent) has a box whenever no question shows.
  // opencode, kilo and copilot need their drawn box.
  const Case cases[] = {
      {"grok: an empty box", "grok", grok({"│ >                                    │"}), true},
      {"grok: placeholder", "grok", grok({"│ > Type a message...                  │"}), true},
      {"grok: typed over two rows", "grok",
       grok({"│ > first line                         │",
             "│   second line                        │"}),
       true},
      {"grok: an approval above the box", "grok",
       concat({"Do you want to run ls?", "  (y/n)"},
              grok({"│ >                                    │"})),
       false, asks},
      {"grok: no bottom edge", "grok", {"│ > hi │"}, false},
      {"codex: footer and only the prompt", "codex", codex({"›"}), true},
      {"codex: placeholder without footer", "codex", codex({"› Ask Codex to do anything"}, false),
       true},
      {"codex: typed without footer", "codex", codex({"› fix the tests"}, false), true},
      {"codex: empty without footer or placeholder", "codex", codex({"›"}, false), false},
      {"codex: two rows", "codex", codex({"› fix the tests", "  and the docs"}, false), true},
      {"codex: a second row with no prompt above", "codex",
       codex({"fix the tests", "  and the docs"}), false},
      {"codex: the command center", "codex", concat({"  Agent Command Center"}, codex({"›"})),
       false},
      {"codex: back to the command center", "codex",
       concat({"esc BACK TO AGENT COMMAND CENTER"}, codex({"›"})), false},
      {"codex: a style change inside the command center's heading", "codex",
       concat({"Agent command\x1b[2m center"}, codex({"›"})), false},
      {"codex: a command center in the text is no heading", "codex",
       concat({"the agent command centers are"}, codex({"›"})), true},
      {"codex: a braille spinner is cleaned up", "codex", codex({"› ⠋"}, false), false},
      {"claude: prompt under a rule", "claude", {kRule, "❯ ", kRule}, true},
      {"claude: an indented prompt", "claude", {kRule, " ❯ ", kRule}, false},
      {"claude: shell mode needs the flag", "claude", {kRule, "! ls", kRule}, false},
      {"other agents: no approval", "cline", {"anything"}, true},
      {"no agent: no approval", std::nullopt, {"anything"}, true},
      // A box that is read must be on screen: not while the agent starts.
      {"opencode: its box", "opencode", opencode("fix it"), true},
      {"opencode: no box yet", "opencode", {"anything"}, false},
      {"opencode: its box under a question", "opencode",
       concat({"Do you want to proceed?"}, opencode("")), false, asks},
      {"kilo: no box yet", "kilo", {"anything"}, false},
      {"copilot: its box", "copilot", copilot({"❯"}), true},
      {"copilot: no box yet", "copilot", {" ~/work/project"}, false},
      {"other agents: an approval", std::nullopt, {"Do you want to proceed?"}, false, asks},
  };
  for (const Case& c : cases) {
    // full_screen builds a whole screen from the case's bottom rows; the case's name is printed
    // with any failure.
    EXPECT_EQ(has_input_box(c.agent, full_screen(c.bottom), false, c.approval), c.box) << c.name;
  }
  // With shell_mode true, a "!" row between rules is a claude box; the next line drops the closing
  // rule, and the box is gone.
  EXPECT_TRUE(has_input_box("claude", full_screen({kRule, "! ls", kRule}), true, no_approval));
  EXPECT_FALSE(has_input_box("claude", full_screen({kRule, "! ls", ""}), true, no_approval));
}

TEST(ReadBareBox, RowsAndText) {
  // The faint "│" at the right still closes the row once escapes are stripped. prompt_row is 1
  // because row 0 is the top edge, and last_row is the second bar row.
  std::optional<InputBox> box = read_bare_box(
      "grok", screen_of(grok({"│ > \x1b[1mfirst\x1b[0m   \x1b[2m│\x1b[0m", "│   second   │"})));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->prompt_row, 1u);
  EXPECT_EQ(box->last_row, 2u);
  EXPECT_EQ(box->text, "second");

  // The placeholder's faint style is dropped, and the placeholder itself is the text here, unlike
  // read_input_box, which reads it as "".
  box = read_bare_box("codex", screen_of(codex({"› \x1b[2mAsk Codex to do anything\x1b[0m"})));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "Ask Codex to do anything");
  // claude has no bare box, and a lone "›" with no status rows below it, or an empty screen, gives
  // none.
  EXPECT_FALSE(read_bare_box("claude", screen_of(codex({"›"}))));
  EXPECT_FALSE(read_bare_box("codex", "›"));
  EXPECT_FALSE(read_bare_box("codex", ""));
}

TEST(FindBoxBottom, LastNonEmptyRowAndThreeAbove) {
  constinit static const ScreenPattern bottom{"^B"};
  // The last non-empty row is 4 ("b"); of the three rows above it, row 1 matches "^B".
  EXPECT_EQ(find_box_bottom(Rows{"x", "B", "", "a", "b"}, bottom), 1u);
  // The last non-empty row is 5, so only rows 4 to 2 are in reach, and the "B" at row 1 is not.
  EXPECT_EQ(find_box_bottom(Rows{"x", "B", "a", "b", "c", "d"}, bottom), std::nullopt);
  EXPECT_EQ(find_box_bottom(Rows{"B", "", ""}, bottom), std::nullopt);  // row 0 is never tested
  // The last non-empty row is 1, and the only row above it is row 0, which is not tested.
  EXPECT_EQ(find_box_bottom(Rows{"B", "a"}, bottom), std::nullopt);
  EXPECT_EQ(find_box_bottom(Rows{"", "", ""}, bottom), std::nullopt);
}

TEST(InputBoxIsEmpty, ByAgent) {
  struct Case {
    const char* name;
    std::optional<AgentName> agent;
    Rows bottom;
    bool empty;
  };
  // Emptiness needs a known agent and its whole box. claude's faint hint and opencode's
  // placeholder with an example count as empty. codex is empty only with its footer below,
  // whatever its placeholder says. grok, which has no footer, and an unknown agent read as not
  // empty.
  const Case cases[] = {
      {"no agent", std::nullopt, {kRule, "❯ ", kRule}, false},
      {"claude: empty", "claude", {kRule, "❯ ", kRule}, true},
      {"claude: a faint hint",
       "claude",
       {kRule, "❯ \x1b[0;2mTry \"refactor\"\x1b[0m", kRule},
       true},
      {"claude: typed", "claude", {kRule, "❯ hello", kRule}, false},
      {"claude: shell mode", "claude", {kRule, "! ", kRule}, false},
      {"claude: no box", "claude", {"❯ hello"}, false},
      {"codex: only the prompt, footer below", "codex", codex({"›"}), true},
      {"codex: the placeholder is not consulted", "codex", codex({"› Ask Codex to do anything"}),
       true},
      {"codex: no footer", "codex", codex({"›"}, false), false},
      {"codex: two rows", "codex", codex({"› a", "  b"}), false},
      {"codex: command center", "codex", concat({"Agent command center"}, codex({"›"})), false},
      {"codex: command center with a style change inside", "codex",
       concat({"Agent command\x1b[2m center"}, codex({"›"})), false},
      {"codex: back to the command center, inverse inside", "codex",
       concat({"esc back to agent \x1b[7mcommand\x1b[0m center"}, codex({"›"})), false},
      {"grok has no footer", "grok", grok({"│ >                                    │"}), false},
      {"opencode: placeholder with an example", "opencode",
       opencode("Ask anything… \"Fix a TODO in the codebase\""), true},
      {"opencode: typed", "opencode", opencode("fix it"), false},
      {"antigravity: empty", "antigravity", antigravity({">"}), true},
      {"antigravity: typed", "antigravity", antigravity({"> hi"}), false},
      {"unknown agent", "cline", {kRule, "❯ ", kRule}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input_box_is_empty(c.agent, full_screen(c.bottom)), c.empty) << c.name;
  }
}

TEST(ReadSideBox, OpenCode) {
  // An empty input, the bare placeholder and the placeholder with an example all read as "", not
  // as none.
  EXPECT_EQ(read_side_box("opencode", full_screen(opencode(""))), "");
  EXPECT_EQ(read_side_box("opencode", full_screen(opencode("Ask anything…"))), "");
  EXPECT_EQ(read_side_box("opencode", full_screen(opencode("Ask anything… \"Fix a TODO\""))), "");
  EXPECT_EQ(read_side_box("opencode", full_screen(opencode("make it faster   "))),
            "make it faster");
  // kilo is read the same way; copilot and no agent get no side box.
  EXPECT_EQ(read_side_box("kilo", full_screen(opencode("x"))), "x");
  EXPECT_EQ(read_side_box("copilot", full_screen(opencode("x"))), std::nullopt);
  EXPECT_EQ(read_side_box(std::nullopt, full_screen(opencode("x"))), std::nullopt);
  // The bottom edge among the first four rows.
  Rows rows = opencode("x");
  // screen_of keeps the rows as the whole screen, so dropping the top bar row puts the bottom edge
  // within the first four rows, and the box is refused.
  rows.erase(rows.begin());
  EXPECT_EQ(read_side_box("opencode", screen_of(rows)), std::nullopt);
  // A status row that is not one.
  rows = opencode("x");
  // A status row of "Build" alone, with no "·" and model after it, makes the box unreadable.
  rows[3] = "  ┃  Build";
  EXPECT_EQ(read_side_box("opencode", full_screen(rows)), std::nullopt);
}

TEST(ReadSideBox, SeveralRowsAndKilo) {
  // A paste or a long line takes several input rows under the top bar row.
  Rows rows = opencode("first line");
  // Inserted at index 2, under the first input row and above the closing blank bar row; the two
  // rows are joined with "\n".
  rows.insert(rows.begin() + 2, "  ┃  second line");
  EXPECT_EQ(read_side_box("opencode", full_screen(rows)), "first line\nsecond line");
  // ... and the placeholder is no placeholder on a row of its own there.
  rows[1] = "  ┃  Ask anything…";
  // Among several rows, the placeholder text is read like typed text.
  EXPECT_EQ(read_side_box("opencode", full_screen(rows)), "Ask anything…\nsecond line");
  // A row without the bar among them: no box.
  rows[1] = "  ┃  first line";
  // A row starting with "  ?" instead of the bar breaks the run of input rows.
  rows.insert(rows.begin() + 2, "  ?  stray");
  EXPECT_EQ(read_side_box("opencode", full_screen(rows)), std::nullopt);

  // Kilo pads its mode's name in the status row and writes "..." in its
  // placeholder; OpenCode's reader takes neither.
  Rows kilo = {"  ┃", "  ┃  Ask anything... \"Fix a TODO in the codebase\"", "  ┃",
               "  ┃  Code  · Stand-in model Stand-in", "  ╹▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀"};
  // kilo's placeholder written with "..." reads as "" with kilo's reader, while the next line
  // shows opencode's reader refusing the same rows.
  EXPECT_EQ(read_side_box("kilo", full_screen(kilo)), "");
  EXPECT_EQ(read_side_box("opencode", full_screen(kilo)), std::nullopt);
  kilo[1] = "  ┃  make it faster";
  // The name "kilocode" reads these rows the same way as "kilo".
  EXPECT_EQ(read_side_box("kilocode", full_screen(kilo)), "make it faster");
}

TEST(RuleBox, Copilot) {
  struct Case {
    const char* name;
    Rows bottom;
    std::optional<std::string> text;  // none: no box
  };
  const Case cases[] = {
      {"empty", copilot({"❯"}), ""},
      {"empty, a blank after the prompt", copilot({"❯ "}), ""},
      {"typed", copilot({"❯ fix the build"}), "fix the build"},
      {"wrapped over rows", copilot({"❯ fix the build and then", "  run the tests"}),
       "fix the build and then\nrun the tests"},
      {"a blank row in the input", copilot({"❯ one", "", "  two"}), "one\n\ntwo"},
      {"at work: the status row tells", copilot({"❯"}, " ◉ Working esc esc edit prompt"), ""},
      {"no rule above", Rows{" ~/work", "❯ x", kLongRule, " status"}, std::nullopt},
      {"no rule below", Rows{kLongRule, "❯ x", " status"}, std::nullopt},
      {"a row that is no input row", copilot({"❯ x", "stray"}), std::nullopt},
      {"a rule as the last row", Rows{kLongRule, "❯ x", kLongRule}, std::nullopt},
      {"another prompt marker", copilot({"› x"}), std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<InputBox> box = read_rule_box("copilot", full_screen(c.bottom));
    EXPECT_EQ(box ? std::optional(box->text) : std::nullopt, c.text) << c.name;
    // The box counts as empty exactly when the text read is "", so a case with no box is not
    // empty.
    EXPECT_EQ(input_box_is_empty("copilot", full_screen(c.bottom)), c.text == "") << c.name;
  }
  // claude gets no rule box, even over copilot's rows.
  EXPECT_EQ(read_rule_box("claude", full_screen(copilot({"❯ x"}))), std::nullopt);
}

TEST(ReadInputBox, EachAgentsBox) {
  struct Case {
    const char* name;
    std::optional<AgentName> agent;
    Rows bottom;
    std::optional<std::string> text;  // none: the box is not read
  };
  // claude's prompt is followed by a no-break space here, and its shell-mode row is not read.
  // Placeholders and antigravity's mode line read as "", so only typed text comes back.
  const Case cases[] = {
      {"claude: empty", "claude", {kRule, "❯\u00a0", kRule}, ""},
      {"claude: typed", "claude", {kRule, "❯\u00a0fix it", kRule}, "fix it"},
      {"claude: shell mode", "claude", {kRule, "! ls", kRule}, std::nullopt},
      {"codex: placeholder", "codex", codex({"› Ask Codex to do anything"}), ""},
      {"codex: typed over rows", "codex", codex({"› first", "  second"}, false),
       "first\nsecond"},
      {"codex: typed", "codex", codex({"› fix it"}, false), "fix it"},
      {"grok: placeholder", "grok", grok({"│ > Type a message...                  │"}), ""},
      {"opencode: typed", "opencode", opencode("fix it"), "fix it"},
      {"kilo: no box", "kilo", {"nothing here"}, std::nullopt},
      {"copilot: typed", "copilot", copilot({"❯ fix it"}), "fix it"},
      {"antigravity: a mode line", "antigravity",
       antigravity({"> Plan mode: research & plan only (shift+tab to cycle)"}), ""},
      {"antigravity: typed", "antigravity", antigravity({"> fix it"}), "fix it"},
      {"an agent whose box is not read", "cline", {kRule, "❯ fix it", kRule}, std::nullopt},
      {"no agent", std::nullopt, {kRule, "❯ fix it", kRule}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_input_box(c.agent, full_screen(c.bottom)), c.text) << c.name;
  }
}

TEST(RuledBox, Antigravity) {
  struct Case {
    const char* name;
    Rows bottom;
    bool empty;
    std::optional<std::string> text;
  };
  // For mode lines, the flag and the text part ways: the text keeps the mode line while the box
  // counts as empty. A line cut short with "..." counts as empty only under the "? for shortcuts"
  // row, and only when it is a mode line.
  const Case cases[] = {
      {"empty", antigravity({">"}), true, ""},
      {"typed over rows", antigravity({"> one", "  two", "", "  three"}), false,
       "one\ntwo\n\nthree"},
      {"a paste placeholder", antigravity({">[Pasted text #2 +10 lines]"}), false,
       "[Pasted text #2 +10 lines]"},
      {"a mode line", antigravity({"> Plan mode: research & plan only (shift+tab to cycle)"}), true,
       "Plan mode: research & plan only (shift+tab to cycle)"},
      {"a mode line cut short", antigravity({"> Auto mode: edits & safe...", ""}), true,
       "Auto mode: edits & safe..."},
      {"cut short without the shortcuts row",
       antigravity({"> Auto mode: edits & safe..."}, "Auto mode on"), false,
       "Auto mode: edits & safe..."},
      {"cut short but not a mode line", antigravity({"> Auto modes are: fun..."}), false,
       "Auto modes are: fun..."},
      {"task rows under the box",
       {kLongRule, ">", kLongRule, "  ● [12:00:01] Read file", "  ✓ [12:00:02] Edit file",
        kLongRule, "? for shortcuts"},
       true,
       ""},
      {"a row that is no input", antigravity({"> a", "b"}), false, std::nullopt},
      {"no rule above the prompt", {"text", "> a", kLongRule, "status"}, false, std::nullopt},
      {"the status row is a rule", {kLongRule, "> a", kLongRule, kLongRule}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Both readers get the same screen, so each case pins the flag and the text together.
    const std::string screen = full_screen(c.bottom);
    EXPECT_EQ(ruled_box_input_empty("antigravity", screen), c.empty) << c.name;
    std::optional<InputBox> box = read_ruled_box("antigravity", screen);
    EXPECT_EQ(box ? std::optional<std::string>(box->text) : std::nullopt, c.text) << c.name;
  }
  // The ruled box is read for antigravity only; claude over the same rows is not empty.
  EXPECT_FALSE(ruled_box_input_empty("claude", full_screen(antigravity({">"}))));
}

TEST(HasClaudePromptBox, LastCandidateDecides) {
  EXPECT_TRUE(has_claude_prompt_box(full_screen({kRule, "❯ hi", kRule}), false));
  EXPECT_TRUE(
      has_claude_prompt_box(full_screen({kRule, "❯\u00a0", kRule, "  ? for shortcuts"}), false));
  // An indented "❯" is no prompt.
  EXPECT_FALSE(has_claude_prompt_box(full_screen({kRule, " ❯ hi", kRule}), false));
  // A menu's cursor row below the prompt is the last candidate.
  EXPECT_FALSE(has_claude_prompt_box(full_screen({kRule, "❯ hi", kRule, " ❯ 1. Yes"}), false));
  EXPECT_FALSE(has_claude_prompt_box(full_screen({kRule, "! ls", kRule}), false));
  // A "!" row needs both the shell-mode flag and a rule below it.
  EXPECT_TRUE(has_claude_prompt_box(full_screen({kRule, "! ls", kRule}), true));
  EXPECT_FALSE(has_claude_prompt_box(full_screen({kRule, "! ls"}), true));
  // An empty screen has no candidate row.
  EXPECT_FALSE(has_claude_prompt_box("", false));
}

// The bottom rows of real Codex screens as the terminal draws them (idle,
// and with a long prompt wrapped onto two rows): a row of one printed blank
// stands between the input and the status row.
TEST(CodexBox, RowsAsRealCodexDrawsThem) {
  // The status row shared by both screens.
  const std::string status = "  gpt-5.1-codex default · /tmp/mossbank-agent-screens/project";
  const std::string idle = screen_of({" ", "› Ask Codex to do anything", " ", status,
                                      "  ← for agents · ? for shortcuts                       "
                                      "⚠ 1 warning · f2 to view"});
  // The idle screen's footer carries extra hints and a warning. Its placeholder reads as "", and
  // the box counts as empty.
  EXPECT_TRUE(has_input_box("codex", idle, false, no_approval));
  EXPECT_TRUE(input_box_is_empty("codex", idle));
  EXPECT_EQ(read_input_box("codex", idle), std::optional<std::string>(""));

  const std::string wrapped = screen_of(
      {"› please read every file in this project and then write a short summary of what",
       "  each one does, keeping each summary to a single sentence of plain words", " ", status,
       "                                                       ⚠ 1 warning · f2 to view"});
  // Two wrapped rows are not empty and read with "\n" between them, with the continuation row's
  // indent dropped.
  EXPECT_TRUE(has_input_box("codex", wrapped, false, no_approval));
  EXPECT_FALSE(input_box_is_empty("codex", wrapped));
  EXPECT_EQ(read_input_box("codex", wrapped),
            std::optional<std::string>(
                "please read every file in this project and then write a short summary of what\n"
                "each one does, keeping each summary to a single sentence of plain words"));

  // So a row of only blanks under the input is never an input row: the
  // input above it is read alone, however many blanks the row holds.
  for (const std::string& blanks : {std::string(" "), std::string("  "), std::string(40, ' ')}) {
    // Rows of 1, 2 or 40 blanks each end the input at the prompt row.
    const std::string screen = screen_of({"› fix the tests", blanks, status});
    const std::optional<InputBox> box = read_bare_box("codex", screen);
    ASSERT_TRUE(box.has_value()) << blanks.size();
    EXPECT_EQ(box->prompt_row, box->last_row) << blanks.size();
    EXPECT_EQ(box->text, "fix the tests") << blanks.size();
  }
}

}  // namespace
}  // namespace mossbank::screen
