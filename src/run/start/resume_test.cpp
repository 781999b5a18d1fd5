/*
 * Table tests of restart resumption against the real agent rows. For each program and argument
 * list, resume_args must keep configuration, drop conversation pickers, let launch words replace
 * what they set, or refuse. Separate tests cover how option_groups splits words, the keys
 * restart_config gives, and which rows have an exit command. None of these tests touch the
 * filesystem or the environment.
 */
#include "run/start/resume.h"

#include <gtest/gtest.h>

namespace mossbank::run {
namespace {

using Words = std::vector<std::string>;

// Each case gives the program, its arguments and launch words, and the full expected result, or
// nullopt when the restart must be refused.
TEST(ResumeArgs, KeepsConfigurationDropsConversationsAndRefusesTheRest) {
  // A one-letter session id, so the expected lists show plainly where the new id lands: right
  // after the resume word.
  const std::string S = "S";
  // The cases cover option kinds in both "--name value" and "--name=value" forms, session
  // subcommands with and without an id, prompt words, a lone "--", agents with no restart rules,
  // and a program given as a full path.
  const struct {
    std::string program;
    Words args;
    Words launch;
    std::optional<Words> expected;
  } cases[] = {
      {"claude",
       {"--model", "m1", "--verbose"},
       {},
       Words{"--resume", S, "--model", "m1", "--verbose"}},
      {"claude",
       {"--resume", "A", "--model", "m1"},
       {"--model", "m2"},
       Words{"--resume", S, "--model", "m2"}},
      {"claude",
       {"--permission-mode", "plan"},
       {"--dangerously-skip-permissions"},
       Words{"--resume", S, "--dangerously-skip-permissions"}},
      {"codex",
       {"-c", "model_reasoning_effort=low", "-c", "foo=1"},
       {"-c", "model_reasoning_effort=high"},
       Words{"resume", S, "-c", "foo=1", "-c", "model_reasoning_effort=high"}},
      {"codex", {"resume", "A", "--model", "m"}, {}, Words{"resume", S, "--model", "m"}},
      {"codex", {"resume", "--last"}, {}, Words{"resume", S}},
      // With a session option seen the word after the subcommand is no id.
      {"codex", {"resume", "--last", "A"}, {}, std::nullopt},
      {"codex", {"fork", "A", "B"}, {}, std::nullopt},
      {"codex", {"exec", "A"}, {}, std::nullopt},
      {"claude", {"fix the bug"}, {}, std::nullopt},
      {"claude", {"--"}, {}, std::nullopt},
      {"claude", {"--print"}, {}, std::nullopt},
      {"claude", {"--model"}, {}, std::nullopt},
      {"claude", {}, {}, Words{"--resume", S}},
      {"grok", {}, {}, std::nullopt},
      {"antigravity", {}, {}, std::nullopt},
      {"opencode", {}, {}, std::nullopt},
      // --name=value forms.
      {"claude", {"--model=m1", "--session-id=X", "-c"}, {}, Words{"--resume", S, "--model=m1"}},
      {"claude", {"--verbose=yes"}, {}, std::nullopt},
      {"claude", {"--add-dir=a", "b"}, {}, std::nullopt},
      // A valued option keeps whatever word follows it; a valued session
      // option drops the next word only when it is not an option.
      {"claude", {"--model", "--verbose"}, {}, Words{"--resume", S, "--model", "--verbose"}},
      {"claude", {"-r", "--verbose"}, {}, Words{"--resume", S, "--verbose"}},
      {"claude", {"--resume"}, {}, Words{"--resume", S}},
      // Variadic options take words up to the next option; "" and "-" are
      // taken there, while "-" alone elsewhere is a positional word.
      {"claude",
       {"--add-dir", "a", "", "b", "--verbose"},
       {},
       Words{"--resume", S, "--add-dir", "a", "", "b", "--verbose"}},
      {"claude", {"--add-dir", "a", "-"}, {}, std::nullopt},
      {"codex",
       {"-i", "x.png", "y.png", "-m", "m"},
       {"-m", "n"},
       Words{"resume", S, "-i", "x.png", "y.png", "-m", "n"}},
      // One set: --model and -m are the same thing for codex.
      {"codex",
       {"--model", "a", "--search"},
       {"-m", "b"},
       Words{"resume", S, "--search", "-m", "b"}},
      {"/usr/local/bin/claude",
       {"--effort", "high"},
       {"--effort=low"},
       Words{"--resume", S, "--effort=low"}},
  };
  for (const auto& c : cases) {
    // On failure the message prints the program, the arguments and the launch words, since the
    // table has no case names.
    EXPECT_EQ(resume_args(c.program, c.args, S, c.launch), c.expected)
        << c.program << " " << ::testing::PrintToString(c.args) << " launch "
        << ::testing::PrintToString(c.launch);
  }
}

TEST(OptionGroups, StartAtTheFirstWordAndAtEachOption) {
  // The "" joins "--a"'s group because an empty word starts none. The "-" does start a group,
  // since starts_option matches it.
  EXPECT_EQ(option_groups(Words{"x", "y", "--a", "1", "", "-b", "-", "2"}),
            (std::vector<Words>{{"x", "y"}, {"--a", "1", ""}, {"-b"}, {"-", "2"}}));
  // No words give no groups, not one empty group.
  EXPECT_TRUE(option_groups(Words{}).empty());
}

TEST(RestartConfig, SetKeys) {
  // The real rows are used. The dereference assumes both rows carry restart options, as
  // resume_args already needs for these agents.
  const screen::RestartOptions& codex = *screen::agent_profile("codex")->restart;
  const screen::RestartOptions& claude = *screen::agent_profile("claude")->restart;
  const struct {
    const screen::RestartOptions* rules;
    Words group;
    // Cases show synonyms keying as their set's first entry, config options keying by setting name
    // (or "" when valueless), and a plain option keying as itself.
    std::string key;
  } cases[] = {
      {&codex, {"--model", "m"}, "-m"},
      {&codex, {"--model=m"}, "-m"},
      {&codex, {"-c", "model_reasoning_effort=low"}, "model_reasoning_effort"},
      {&codex, {"--config=model_reasoning_effort=low"}, "model_reasoning_effort"},
      {&codex, {"-c", "foo=1"}, "foo"},
      {&codex, {"-c", "plain"}, "plain"},
      {&codex, {"-c"}, ""},
      {&codex, {"--full-auto"}, "-s"},
      {&claude, {"--dangerously-skip-permissions"}, "--permission-mode"},
      {&claude, {"--verbose"}, "--verbose"},
  };
  for (const auto& c : cases) {
    // The failing group is printed, since the keys alone do not show which case failed.
    EXPECT_EQ(restart_config(*c.rules, c.group), c.key) << ::testing::PrintToString(c.group);
  }
}

TEST(ExitCommand, OnlyClaudeAndCodexCanBeAskedToExit) {
  EXPECT_EQ(exit_command(screen::agent_profile("claude")), "/exit");
  EXPECT_EQ(exit_command(screen::agent_profile("codex")), "/quit");
  EXPECT_EQ(exit_command(screen::agent_profile("grok")), std::nullopt);
  // A capitalised "Claude" gets no exit command, so the row lookup is case-sensitive for this
  // name.
  EXPECT_EQ(exit_command(screen::agent_profile("Claude")), std::nullopt);
}

}  // namespace
}  // namespace mossbank::run
