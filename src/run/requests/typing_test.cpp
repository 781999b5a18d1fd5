#include "run/requests/typing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "run/requests/requests.h"
#include "run/testing/test_files.h"
#include "run/testing/test_waits.h"
#include "screen/agent_profiles.h"
#include "screen/command_line.h"
#include "terminal/terminal.h"

namespace mossbank::run {
namespace {

// A captured Claude Code screen, drawn on a fresh terminal, as marked lines.
std::string claude_screen(const std::string& name) {
  Terminal t = terminal_new(80, 24);
  terminal_process(t, testing::agent_capture("claude/" + name + ".raw"));
  return screen_lines_marked(t);
}

TEST(TypingKeys, ClearingAndText) {
  EXPECT_EQ(clear_draft_keys(1), "\x05\x15\x7f\x05\x15");
  EXPECT_EQ(clear_draft_keys(3), "\x05\x15\x7f\x05\x15\x7f\x05\x15\x7f\x05\x15");

  struct Case {
    const char* prefix;
    const char* text;
    const char* keys;
  };
  const std::vector<Case> cases = {
      {"", "hello", "hello"},
      {" ", "hello", " hello"},
      {"", "one\ntwo", "\x1b[200~one\ntwo\x1b[201~"},
      {" ", "one\r\ntwo", " \x1b[200~one\r\ntwo\x1b[201~"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_keys(c.prefix, c.text), c.keys) << c.text;
}

// The box holds the village's own talk, stopped by its own interrupt, only
// while nothing was typed by hand since the talk was sent.
TEST(TypingOwnInterruptedTalk, WhoseTextTheBoxHolds) {
  const SentTalk sent{"count slowly to a million", 7, 100};
  const SentTalk none{};
  struct Case {
    const char* what;
    const SentTalk& sent;
    std::optional<std::string> box;
    uint64_t generation;
    long interrupted_at;
    bool own;
  };
  const Case cases[] = {
      {"put back after the interrupt", sent, "count slowly to a million", 7, 150, true},
      {"wrapped over rows", sent, "count slowly to\na million", 7, 150, true},
      {"typed by hand since", sent, "count slowly to a million", 8, 150, false},
      {"interrupted before it was sent", sent, "count slowly to a million", 7, 50, false},
      {"never interrupted", sent, "count slowly to a million", 7, 0, false},
      {"more words joined", sent, "count slowly to a million and back", 7, 150, false},
      {"other words", sent, "my own words", 7, 150, false},
      {"an empty box", sent, "", 7, 150, false},
      {"no box", sent, std::nullopt, 7, 150, false},
      {"nothing sent yet", none, "count slowly to a million", 0, 150, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(holds_own_interrupted_talk(c.sent, c.box, c.generation, c.interrupted_at), c.own)
        << c.what;
  }
}

// The box readers that typing waits on, on screens the terminal drew.
TEST(TypingScreens, TheDraftInClaudesBox) {
  using screen::claude_box_rows;
  using screen::text_in_command_line;
  const std::string wrapped = claude_screen("typed-long-wrapped-80x24");
  const std::string idle = claude_screen("idle-80x24");
  const std::string approval = claude_screen("approval-bash-80x24");

  // The long line wraps onto a second row above the rule.
  EXPECT_EQ(claude_box_rows(wrapped), 2u);
  EXPECT_EQ(claude_box_rows(idle), 1u);
  EXPECT_EQ(claude_box_rows(approval), 0u);

  EXPECT_TRUE(text_in_command_line("please read every file", wrapped));
  // One line of the draft is enough, white space aside.
  EXPECT_TRUE(text_in_command_line("something else\nsingle sentence of  plain words", wrapped));
  EXPECT_FALSE(text_in_command_line("something else", wrapped));
  EXPECT_FALSE(text_in_command_line("", wrapped));
  EXPECT_FALSE(text_in_command_line("please", idle));
}

// A talk typed into an idle agent's box.
class TalkTyping : public ::testing::Test {
 protected:
  TalkTyping() { run.input = pipe.input; }
  ~TalkTyping() override {
    run.waker.end();
    run.jobs.join_all();
  }

  // The agent's idle screen, and its row (or another in its place).
  void show(std::string_view agent, const screen::AgentProfile* profile) {
    run.recognised = RunAgent(agent);
    run.recognised.profile = profile;
    MutexLock lock(run.screen.mutex);
    run.screen.terminal = terminal_new(80, 24);
    terminal_process(run.screen.terminal,
                     testing::agent_capture(std::string(agent) + "/idle-80x24.raw"));
    run.screen.changed();
  }

  // A screen drawn from `bytes`, for the agent the run recognised (none, a
  // name whose row has no box reader, or an agent's).
  void show_screen(const RunAgent& agent, const std::string& bytes) {
    run.recognised = agent;
    MutexLock lock(run.screen.mutex);
    run.screen.terminal = terminal_new(80, 24);
    terminal_process(run.screen.terminal, bytes);
    run.screen.changed();
  }

  // The village's talk `text` was sent, then its interrupt stopped the turn.
  void interrupted_after(std::string_view text) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    {
      MutexLock lock(run.gate.sent_mutex);
      run.gate.sent = SentTalk{std::string(text), input_generation(run), now - 2};
      run.gate.stopped = SentTalk{};
    }
    run.gate.interrupted_at.store(now - 1);
  }

  RequestOutcome talk(std::string_view text, TypingFlags flags) {
    VillageRequest request;
    request.input_generation = input_generation(run);
    return type_into_agent(run, request, text, flags);
  }

  // What reached the agent so far.
  std::string typed() {
    run.input->write("<end>");
    return pipe.take_until("<end>");
  }

  testing::ScratchDir home;
  testing::InputPipe pipe;  // outlives the run, which holds its write end
  RunShared run{80, 24, home.path(), "run-1"};
};

// A text for the shell mode is a question of the agent's row, not of how its
// box is drawn: a row with Claude Code's box that does not talk through the
// prompt pane types it as any text.
TEST_F(TalkTyping, ShellTextByTheAgentsRow) {
  screen::AgentProfile same_box = *screen::agent_profile("claude");
  same_box.talks_by_prompt_pane = false;
  struct Case {
    const char* what;
    const char* agent;
    const screen::AgentProfile* profile;
    const char* text;
    bool shell;
    RequestOutcome outcome;
    const char* typed;
  };
  const Case cases[] = {
      {"claude, not asked for", "claude", screen::agent_profile("claude"), "!ls", false,
       RequestOutcome::unsupported, ""},
      {"claude, asked for", "claude", screen::agent_profile("claude"), "!ls", true,
       RequestOutcome::sent, "!ls\r"},
      {"claude, two lines", "claude", screen::agent_profile("claude"), "!ls\nx", true,
       RequestOutcome::unsupported, ""},
      {"claude's box, no pane", "claude", &same_box, "!ls", false, RequestOutcome::sent, "!ls\r"},
      {"codex", "codex", screen::agent_profile("codex"), "!ls", false, RequestOutcome::sent,
       "!ls\r"},
  };
  for (const Case& c : cases) {
    show(c.agent, c.profile);
    EXPECT_EQ(talk(c.text, {.shell = c.shell}), c.outcome) << c.what;
    EXPECT_EQ(typed(), c.typed) << c.what;
  }
}

// An empty talk (a text that is not a text arrives as one) presses Enter in
// the box: the village's way to send what the box holds.
TEST_F(TalkTyping, AnEmptyTextPressesEnter) {
  struct Case {
    const char* agent;
    TypingFlags flags;
  };
  const Case cases[] = {
      {"claude", {}},
      {"claude", {.force = true}},
      {"codex", {}},
      {"codex", {.clear = true}},
  };
  for (const Case& c : cases) {
    show(c.agent, screen::agent_profile(c.agent));
    EXPECT_EQ(talk("", c.flags), RequestOutcome::sent) << c.agent;
    EXPECT_EQ(typed(), "\r") << c.agent;
  }
}

// After the village's interrupt, the talks that follow are each typed and
// sent alone. Only an agent's own box reader can show the new text alone in
// the box: an agent without one (none recognised, or a row without a box)
// is typed into as before the interrupt. Where the reader never sees the
// text (it stays "maybe-pasted"), the next talk is no longer the first after
// the interrupt and is not held to it.
TEST_F(TalkTyping, TalksAfterTheVillagesInterrupt) {
  struct Case {
    const char* what;
    RunAgent agent;
    std::string screen;
    RequestOutcome second;
    const char* typed_second;
  };
  const std::string prompt = "\x1b[22;1H> ";
  const Case cases[] = {
      {"no agent", RunAgent(std::nullopt), prompt, RequestOutcome::sent, "two\r"},
      {"no agent, typed as crush", RunAgent(std::nullopt, "crush"), prompt, RequestOutcome::sent,
       "two\r"},
      {"a row without a box", RunAgent("goose"), prompt, RequestOutcome::sent, "two\r"},
      {"a box that never shows the text", RunAgent("codex"),
       testing::agent_capture("codex/idle-80x24.raw"), RequestOutcome::maybe_pasted, "two"},
  };
  for (const Case& c : cases) {
    show_screen(c.agent, c.screen);
    interrupted_after("one");
    EXPECT_EQ(talk("two", {}), c.second) << c.what;
    EXPECT_EQ(typed(), c.typed_second) << c.what;
    EXPECT_EQ(talk("three", {}), RequestOutcome::sent) << c.what;
    EXPECT_EQ(typed(), "three\r") << c.what;
  }
}

}  // namespace
}  // namespace mossbank::run
