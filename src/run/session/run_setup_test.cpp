/*
 * Checks the setup of a run and two encoders it relies on. Covered are which variables reach the
 * agent, the registration's keys and their order, and how recognition and the program's name pick
 * the agent's typing. Also covered are the reset written when the terminal is given back and the
 * byte layout of link frames. Each test builds its inputs by hand and compares exact outputs.
 */
#include "run/session/run_setup.h"

#include <gtest/gtest.h>

#include "run/core/frames.h"
#include "run/session/terminal_reset.h"
#include "run/start/environment.h"

namespace mossbank::run {
namespace {

// The wrapper's run-host and run-id variables go, while others with the prefix and a lowercase
// look-alike pass; the new run id and TERM are appended last.
TEST(AgentEnvironment, OwnVariablesGoRunIdComesTermDefaults) {
  EnvPairs env = {{"PATH", "/bin"},
                  {"MOSSBANK_RUN_HOST", "h"},
                  {"MOSSBANK_RUN_ID", "old"},
                  {"MOSSBANK_AUTO_RUN_WHY", "1"},
                  {"mossbank_run_as", "x"}};
  EnvPairs out = agent_environment_pairs(env, "run-1");
  EnvPairs want = {{"PATH", "/bin"},
                   {"MOSSBANK_AUTO_RUN_WHY", "1"},
                   {"mossbank_run_as", "x"},
                   {"MOSSBANK_RUN_ID", "run-1"},
                   {"TERM", "xterm-256color"}};
  EXPECT_EQ(out, want);

  // With the panel shell flag the inherited run id "old" stays in place and no new one is added,
  // the flag itself is dropped, and the given TERM is kept.
  env.emplace_back("MOSSBANK_RUN_PANEL_SHELL", "1");
  env.emplace_back("TERM", "screen");
  out = agent_environment_pairs(env, "run-1");
  want = {{"PATH", "/bin"},
          {"MOSSBANK_RUN_ID", "old"},
          {"MOSSBANK_AUTO_RUN_WHY", "1"},
          {"mossbank_run_as", "x"},
          {"TERM", "screen"}};
  EXPECT_EQ(out, want);
}

// Compares serialized JSON text, so any change to key order or to which optional keys appear
// breaks it; wrapperApi pins kApiLevel.
TEST(Registration, KeysInOrder) {
  RunInvocation inv;
  inv.environment = {{"MOSSBANK_VILLAGE_TERMINAL", "1"}, {"MOSSBANK_RUN_PANEL_SHELL", "1"}};
  inv.current_dir = "/work";
  inv.version = "9.9.9";
  inv.started_at_ms = 1700000000000;
  inv.pid = 42;
  RegistrationInput in;
  in.invocation = &inv;
  in.command = "claude";
  in.run_id = "r1";
  in.child_pid = 43;
  in.restartable = true;
  in.agent = screen::agent_profile("claude");
  in.stdout_terminal = false;
  in.vocation_id = "planner";
  in.session_id = "s1";
  EXPECT_EQ(to_js_json(build_registration(in)),
            R"({"runId":"r1","command":"claude","cwd":"/work","pid":42,"villageOwned":true,)"
            R"("wrapperVersion":"9.9.9","wrapperApi":211,"input":true,"interrupt":true,)"
            R"("childPid":43,"panelShell":true,"restart":true,"upgrade":true,"receipts":true,)"
            R"("binding":true,"stream":true,"resize":true,"startedAt":1700000000000,"lines":true,)"
            R"("vocationId":"planner","sessionId":"s1"})");

  // The fewest keys: no pid from the child, a terminal of its own.
  inv.environment = {};
  in.child_pid.reset();
  in.restartable = false;
  in.agent = screen::agent_profile("codex");
  in.stdout_terminal = true;
  in.interactive = is_interactive(in.stdout_terminal, inv.environment);
  // An empty string, not an absent value: build_registration omits both.
  in.vocation_id = "";
  in.session_id.reset();
  EXPECT_EQ(
      to_js_json(build_registration(in)),
      R"({"runId":"r1","command":"claude","cwd":"/work","pid":42,"villageOwned":false,)"
      R"("wrapperVersion":"9.9.9","wrapperApi":211,"input":true,"interrupt":true,)"
      R"("binding":true,"stream":true,"startedAt":1700000000000,"lines":true,"resizable":true})");
}

// villageOwned comes from the run-as value or host matching the run id. The "true" case shows the
// village-terminal flag counts only as "1". The "short" host case expects neither key, and the
// run-as case with a terminal expects no resizable.
TEST(Registration, VillageOwnedAndResizable) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    bool stdout_terminal;
    bool owned;
    bool resizable;
  };
  const std::string id = "abcdefgh-1234";
  const Case cases[] = {
      {{{"MOSSBANK_RUN_AS", id}}, true, true, false},
      {{{"MOSSBANK_RUN_HOST", id}}, false, true, true},
      {{{"MOSSBANK_RUN_HOST", "short"}}, false, false, false},
      {{{"MOSSBANK_VILLAGE_TERMINAL", "true"}}, true, false, true},
  };
  for (const Case& c : cases) {
    RunInvocation inv;
    inv.environment = c.env;
    RegistrationInput in;
    in.invocation = &inv;
    in.run_id = id;
    in.stdout_terminal = c.stdout_terminal;
    in.interactive = is_interactive(c.stdout_terminal, c.env);
    JsonValue r = build_registration(in);
    EXPECT_EQ(r["villageOwned"], c.owned);
    EXPECT_EQ(r.contains("resizable"), c.resizable);
  }
}

// The typing table names agents that recognition never gives: a run that
// recognises none types by the program's name, and its screen is still read
// as no agent's.
TEST(Launch, TypingByTheRecognisedAgentElseTheProgramsName) {
  using screen::InterruptKey;
  using screen::Typing;
  // Each case runs prepare_launch on the program and its arguments and checks the recognised name,
  // whether a profile row exists, and the interrupt keys and typing mode.
  constexpr InterruptKey esc = InterruptKey::kEsc;
  constexpr InterruptKey ctrl_c = InterruptKey::kCtrlC;
  struct Case {
    std::vector<std::string> words;  // the program, then its arguments
    std::optional<std::string> agent;
    std::vector<InterruptKey> keys;
    Typing typing;
  };
  const std::vector<Case> cases = {
      {{"goose"}, std::nullopt, {ctrl_c}, Typing::kOneLine},
      {{"/usr/local/bin/Goose"}, std::nullopt, {ctrl_c}, Typing::kOneLine},
      {{"crush"}, std::nullopt, {esc, esc}, Typing::kLines},
      {{"cline", "--auto-approve", "false"}, std::nullopt, {esc}, Typing::kLines},
      {{"cn.js"}, std::nullopt, {esc}, Typing::kLines},
      {{"kimi"}, std::nullopt, {esc}, Typing::kLines},
      {{"auggie"}, std::nullopt, {esc}, Typing::kLines},
      {{"my-agent"}, std::nullopt, {esc}, Typing::kOneLine},
      // A recognised agent keeps its own row, however it is started.
      {{"node", "/opt/node_modules/@openai/codex/bin/codex.js"}, "codex", {esc}, Typing::kLinesToo},
      {{"node", "/opt/tools/crush.js"}, std::nullopt, {esc}, Typing::kOneLine},
      {{"opencode"}, "opencode", {esc, esc}, Typing::kLines},
  };
  for (const Case& c : cases) {
    RunInvocation inv;
    inv.environment = {{"MOSSBANK_RUN_SIZE", "80x24"}};
    RunOptions options;
    options.program = c.words[0];
    LoopInput in;
    in.invocation = &inv;
    in.options = &options;
    in.program_path = c.words[0];
    // A UUID run id means no fresh session id is drawn, so prepare_launch must succeed for every
    // case.
    in.run_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    in.agent_args.assign(c.words.begin() + 1, c.words.end());
    const std::optional<Launch> launch = prepare_launch(in);
    ASSERT_TRUE(launch.has_value()) << c.words[0];
    const RunAgent& agent = launch->agent;
    EXPECT_EQ(agent.name, c.agent) << c.words[0];
    EXPECT_EQ(agent.profile != nullptr, c.agent.has_value()) << c.words[0];
    EXPECT_EQ(std::vector<InterruptKey>(agent.typing.interrupt_keys.begin(),
                                        agent.typing.interrupt_keys.end()),
              c.keys)
        << c.words[0];
    EXPECT_EQ(agent.typing.typing, c.typing) << c.words[0];
  }
}

// end_reset undoes only the modes the terminal model saw turned on and always ends with the
// keyboard pop.
TEST(EndReset, OnlyWhatTheAgentLeftOnAndTheKeyboardPop) {
  Terminal t = terminal_new(80, 24);
  EXPECT_EQ(end_reset(t), "\x1b[<u");
  terminal_process(t, "\x1b[?2004h\x1b[?1004h");
  // The two modes are undone in the reverse of the order they were set, then the pop.
  EXPECT_EQ(end_reset(t), "\x1b[?1004l\x1b[?2004l\x1b[<u");

  Terminal full = terminal_new(80, 24);
  terminal_process(
      full,
      "\x1b[?1049h\x1b[?1002h\x1b[?25l\x1b[?1h\x1b=\x1b[3;10r\x1b[?7l\x1b[4h\x1b(0\x1b[1;31m");
  const std::string reset = end_reset(full);
  // Each part is looked for anywhere in the reset, so only its presence is checked, not its order.
  for (const char* part : {"\x1b[?1000l", "\x1b[?1016l", "\x1b[?1049l", "\x1b[?1l", "\x1b>",
                           "\x1b"
                           "7\x1b[r\x1b"
                           "8",
                           "\x1b[?7h", "\x1b[4l", "\x1b(B", "\x1b[m", "\x1b[?25h", "\x1b[<u"})
    EXPECT_NE(reset.find(part), std::string::npos) << part;
}

// A frame is a tag byte, a four-byte big-endian body length, then the body, as the data frame's
// "D", length 2 and "hi" show.
TEST(Frames, Encoding) {
  EXPECT_EQ(encode_frame(size_frame(120, 40)), std::string("S\0\0\0\x04\0\x78\0\x28", 9));
  EXPECT_EQ(encode_frame(data_frame("hi")), std::string("D\0\0\0\x02hi", 7));
  EXPECT_EQ(encode_frame(head_frame(0x0102030405060708)),
            std::string("H\0\0\0\x08\x01\x02\x03\x04\x05\x06\x07\x08", 13));
  Frame snap = snapshot_frame(std::string(300, 'n'), 5, 7, 80, 24, "screen");
  // The 300-byte text is cut to 255 bytes behind a one-byte length. Then come an eight-byte and a
  // four-byte big-endian field, two-byte 80 and 24, and the six bytes of "screen".
  ASSERT_EQ(snap.body.size(), 1 + 255 + 8 + 4 + 2 + 2 + 6u);
  EXPECT_EQ(static_cast<unsigned char>(snap.body[0]), 255);
  EXPECT_EQ(snap.body.substr(256, 8), std::string("\0\0\0\0\0\0\0\x05", 8));
  EXPECT_EQ(snap.body.substr(264, 4), std::string("\0\0\0\x07", 4));
  EXPECT_EQ(snap.body.substr(268), std::string("\0\x50\0\x18screen", 10));
  // A snapshot is accounted at 8 however large its body, while a data frame counts its payload: 11
  // for eleven bytes.
  EXPECT_EQ(snap.accounted_size(), 8u);
  EXPECT_EQ(data_frame("12345678901").accounted_size(), 11u);
}

}  // namespace
}  // namespace mossbank::run
