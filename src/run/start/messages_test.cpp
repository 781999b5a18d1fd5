/*
 * Tests for the run's messages to the user: the hint for taking a conversation up again, the
 * framing eprint_raw uses for a raw terminal, and the note about running by itself, printed only
 * when it is asked for. Each test captures standard error with gtest's capture hooks and compares
 * the exact text.
 */
#include "run/start/messages.h"

#include <gtest/gtest.h>

namespace mossbank::run {
namespace {

TEST(ResumeHint, NamesTheProgramAndTheConversation) {
  const std::string S = "0123abcd-0123-4567-89ab-0123456789ab";
  // The program is cut to its last path component, split at "/" or "\" (the Windows path gives
  // "codex"). Each agent has its own resume form: "claude --resume <id>" but "codex resume <id>".
  EXPECT_EQ(resume_hint(kRestartCancelled, "/usr/local/bin/claude", S),
            "\nMossbank: the restart was cancelled. `claude --resume " + S +
                "` takes the conversation up again.");
  EXPECT_EQ(resume_hint(kAgentDidntStartAgain, "C:\\bin\\codex", S),
            "\nMossbank: the agent didn\u2019t start again. `codex resume " + S +
                "` takes the conversation up again.");
  // An agent with no resume form gets no hint at all.
  EXPECT_EQ(resume_hint(kRestartCancelled, "grok", S), std::nullopt);
}

TEST(EprintRaw, FramedForARawTerminal) {
  ::testing::internal::CaptureStderr();
  // Both ends are "\r\n" because a terminal in raw mode does not turn "\n" into a carriage return
  // and a new line.
  eprint_raw(kStartingAgain);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\r\nMossbank: starting the agent again in the same conversation\u2026\r\n");
}

TEST(NoteRunsByItself, OnlyWhenAskedWhy) {
  ::testing::internal::CaptureStderr();
  // "true" does not count as asking, and an empty environment prints nothing. Only the "1" call
  // below writes anything.
  note_runs_by_itself({{"MOSSBANK_AUTO_RUN_WHY", "true"}}, ByItself::no_terminal);
  note_runs_by_itself({}, ByItself::no_terminal);
  note_runs_by_itself({{"MOSSBANK_AUTO_RUN_WHY", "1"}}, ByItself::no_start, "No such file");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "mossbank: the agent runs by itself here (no-start: No such file)\n");
}

TEST(NoteRunsByItself, EachReasonsWord) {
  const EnvPairs asked = {{"MOSSBANK_AUTO_RUN_WHY", "1"}};
  struct Case {
    ByItself why;
    std::optional<std::string_view> detail;
    const char* note;
  };
  // The no_start case with an empty detail still prints ": ". The detail is added whenever one is
  // given, even an empty one.
  const Case cases[] = {
      {ByItself::village_off, std::nullopt, "(village-off)"},
      {ByItself::no_terminal, std::nullopt, "(no-terminal)"},
      {ByItself::no_session, std::nullopt, "(no-session)"},
      {ByItself::no_village, std::nullopt, "(no-village)"},
      {ByItself::no_start, "", "(no-start: )"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    note_runs_by_itself(asked, c.why, c.detail);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("mossbank: the agent runs by itself here ") + c.note + "\n");
  }
}

}  // namespace
}  // namespace mossbank::run
