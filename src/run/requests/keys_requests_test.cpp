/*
 * Drives serve_keys_request, serve_interrupt_request and serve_restart_request, plus
 * launch_words_of and restart_pending, against a RunShared whose input is a test pipe and whose
 * screen is a terminal drawn from recorded agent captures or from plain text. Each test draws a
 * screen and sets the activity or the stored restart state. It then calls one serve function with
 * a request built by the fixture and checks three things: the outcome word, the bytes that reached
 * the pipe, and what the run stored. Tests that start the restart watch join run->jobs before
 * looking at its effects.
 */
#include "run/requests/keys_requests.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "run/core/hand_input.h"
#include "run/session/keys_thread.h"
#include "run/testing/test_files.h"
#include "run/testing/test_waits.h"
#include "screen/agent_menu.h"
#include "terminal/terminal.h"

namespace mossbank::run {
namespace {

using testing::agent_capture;

// Written after whatever the code typed, so typed() reads exactly the bytes that reached the pipe
// before it; no keys a test expects may contain it.
constexpr std::string_view kMarker = "<end>";
// The session id every restart command carries; a stored pending restart is checked against it.
constexpr const char* kSession = "0f8fad5b-d9cb-469f-a165-70867728950e";

class KeysRequests : public ::testing::Test {
 protected:
  // Everything the serve functions type goes to the pipe's end. restartable starts true so that
  // each restart case is refused only for the reason it sets itself.
  KeysRequests() {
    run->input = pipe.input;
    run->restartable = true;
  }
  // The pipe callback is cleared first, since callbacks capture test locals or this; the waker is
  // then ended so waits are cut short, and the jobs (the restart watch) are joined so none
  // outlives the run.
  ~KeysRequests() override {
    pipe.on_read(nullptr);
    run->waker.end();
    run->jobs.join_all();
  }

  // A fresh screen of the agent, drawn from `bytes` (before the run's
  // threads start: the agent is set once for them).
  void show(std::string_view agent, const std::string& bytes, uint32_t cols = 80,
            uint32_t rows = 24) {
    run->recognised = RunAgent(agent);
    redraw(bytes, cols, rows);
  }

  // The same agent draws a fresh screen.
  void redraw(const std::string& bytes, uint32_t cols, uint32_t rows) {
    // A running watch may read the screen, so the terminal is replaced under its mutex, and
    // changed() is called only once the bytes are processed.
    MutexLock lock(run->screen.mutex);
    run->screen.terminal = terminal_new(cols, rows);
    terminal_process(run->screen.terminal, bytes);
    run->screen.changed();
  }

  // A missing or unknown type falls back to talk. The input generation is taken now, so typing by
  // hand after this call makes the request no longer current.
  VillageRequest request(const char* command) {
    VillageRequest r;
    r.command = JsonValue::parse(command);
    r.kind = request_kind(r.command.value("type", "")).value_or(RequestKind::talk);
    r.request_id = "r1";
    r.input_generation = input_generation(*run);
    return r;
  }

  // The user types by hand: requests taken before are no longer current.
  void type_by_hand(std::string_view keys) { handle_user_input(*run, *run->input, keys); }

  // What reached the agent so far.
  std::string typed() {
    // Input is written in order, so everything typed before the marker comes out before it, and
    // take_until returns just that.
    run->input->write(kMarker);
    return pipe.take_until(kMarker);
  }

  // A copy taken under the pending restart's lock.
  std::optional<PendingRestart> pending() { return run->pending_restart.copy(); }

  testing::ScratchDir home;
  testing::InputPipe pipe;
  std::shared_ptr<RunShared> run = std::make_shared<RunShared>(80, 24, home.path(), "run-1");
};

// The menu of Claude Code's approval question, as the village reads it.
class KeysInMenus : public KeysRequests {
 protected:
  // The menu is read once from the approval capture; its text is the signature that keys requests
  // quote back, and its first option is selected.
  KeysInMenus() {
    show("claude", agent_capture("claude/approval-bash-80x24.raw"));
    MutexLock lock(run->screen.mutex);
    menu = screen::read_menu("claude", screen_lines(run->screen.terminal));
  }
  std::optional<screen::Menu> menu;
};

// Keys are limited to 32 UTF-16 units, so an emoji counts twice. selected is compared as a number,
// so 0.0 equals 0 and a fraction fails, while a selected that is not a number does not block. A
// focus report is stripped from the keys.
TEST_F(KeysInMenus, KeysTakenOnlyForTheMenuTheVillageSaw) {
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->selected, std::optional<size_t>(0));
  std::string differs = menu->text;
  // Changing the last character to whichever of 'o' and 'x' it is not makes the text differ in
  // exactly one place, whatever that character was.
  differs.back() = differs.back() == 'o' ? 'x' : 'o';

  struct Case {
    std::string what;
    JsonValue keys;
    std::optional<JsonValue> expect;
    RequestOutcome outcome;
    std::optional<std::string> typed;  // the keys, when not as given
  };
  auto expect = [&](const std::string& signature) { return JsonValue{{"signature", signature}}; };
  auto expect_selected = [&](JsonValue selected) {
    JsonValue e = expect(menu->text);
    e["selected"] = std::move(selected);
    return e;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string sixteen_emoji;
  for (int i = 0; i < 16; ++i) sixteen_emoji += emoji;
  const std::vector<Case> cases = {
      {"the menu as read", "1", expect(menu->text), RequestOutcome::sent, std::nullopt},
      {"32 units", std::string(32, 'j'), expect(menu->text), RequestOutcome::sent, std::nullopt},
      {"33 units", std::string(33, 'j'), expect(menu->text), RequestOutcome::failed, std::nullopt},
      {"16 emoji are 32 units", sixteen_emoji, expect(menu->text), RequestOutcome::sent,
       std::nullopt},
      {"17 emoji are 34 units", sixteen_emoji + emoji, expect(menu->text), RequestOutcome::failed,
       std::nullopt},
      {"no keys", "", expect(menu->text), RequestOutcome::failed, std::nullopt},
      {"keys not a text", 1, expect(menu->text), RequestOutcome::failed, std::nullopt},
      {"no expect", "1", std::nullopt, RequestOutcome::failed, std::nullopt},
      {"expect not an object", "1", JsonValue(menu->text), RequestOutcome::failed, std::nullopt},
      {"no signature", "1", JsonValue{{"selected", 0}}, RequestOutcome::failed, std::nullopt},
      {"signature not a text", "1", JsonValue{{"signature", 7}}, RequestOutcome::failed,
       std::nullopt},
      {"one character differs", "1", expect(differs), RequestOutcome::failed, std::nullopt},
      {"selected as shown", "\r", expect_selected(0), RequestOutcome::sent, std::nullopt},
      {"selected as a float", "\r", expect_selected(0.0), RequestOutcome::sent, std::nullopt},
      {"another selection", "\r", expect_selected(2), RequestOutcome::failed, std::nullopt},
      {"a fraction", "\r", expect_selected(0.5), RequestOutcome::failed, std::nullopt},
      {"selected not a number", "\r", expect_selected("2"), RequestOutcome::sent, std::nullopt},
      {"a focus report among the keys", "\x1b[I2", expect(menu->text), RequestOutcome::sent, "2"},
  };
  // request("{}") only supplies the id and the current input generation; the command is replaced
  // with the case's own. A sent case must type exactly its keys (or c.typed); any other outcome
  // must type nothing.
  for (const Case& c : cases) {
    JsonValue command = JsonValue{{"type", "keys"}, {"requestId", "r1"}, {"keys", c.keys}};
    if (c.expect) command["expect"] = *c.expect;
    VillageRequest r = request("{}");
    r.command = command;
    EXPECT_EQ(serve_keys_request(*run, r), c.outcome) << c.what;
    // get<std::string>() runs only in the sent branch, and every sent case has text keys, so it
    // never sees the numeric keys of the failing case.
    EXPECT_EQ(typed(),
              c.outcome == RequestOutcome::sent ? c.typed.value_or(c.keys.get<std::string>()) : "")
        << c.what;
  }
}

// The cases come in this order: a stopping run fails; hand typing then makes the request stale, so
// only the hand-typed "x" reaches the pipe; and a fresh generation on a screen with no menu still
// fails.
TEST_F(KeysInMenus, NoMenuOrAStoppingRunTypesNothing) {
  ASSERT_TRUE(menu.has_value());
  JsonValue command =
      JsonValue{{"type", "keys"}, {"keys", "1"}, {"expect", {{"signature", menu->text}}}};
  VillageRequest r = request("{}");
  r.command = command;
  run->stopping.store(true);
  EXPECT_EQ(serve_keys_request(*run, r), RequestOutcome::failed);
  run->stopping.store(false);
  type_by_hand("x");
  EXPECT_EQ(serve_keys_request(*run, r), RequestOutcome::failed);
  EXPECT_EQ(typed(), "x");
  // Renewing the generation leaves the missing menu as the only reason left for the last failure.
  r.input_generation = input_generation(*run);
  show("claude", agent_capture("claude/idle-80x24.raw"));
  EXPECT_EQ(serve_keys_request(*run, r), RequestOutcome::failed);
  EXPECT_EQ(typed(), "");
}

// Codex's agent command center: a heading, the session tabs, a footer that
// may offer Esc to go back.
std::string command_center(std::string_view footer) {
  // Plain text with no escape sequences, so the rows follow the \r\n breaks; only the footer
  // varies between cases.
  return "Agent command center\r\n\r\nAll 3   Needs you 1   Running 2\r\n\r\n"
         "  fix the flaky test        needs you\r\n  write the docs\r\n\r\n" +
         std::string(footer);
}

// The command center takes one Esc, and only while its footer offers "esc back"; any other key, or
// a second Esc, is refused.
TEST_F(KeysRequests, TheCommandCenterTakesOnlyItsEsc) {
  struct Case {
    std::string what;
    std::string footer;
    std::string keys;
    RequestOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"Esc back offered", "? help   esc back   \u2191/\u2193 move   enter open   n new", "\x1b",
       RequestOutcome::sent},
      {"no Esc back offered", "? help   \u2191/\u2193 move   enter open   n new", "\x1b",
       RequestOutcome::failed},
      {"another key", "? help   esc back   \u2191/\u2193 move   enter open   n new", "n",
       RequestOutcome::failed},
      {"two Esc", "? help   esc back   \u2191/\u2193 move   enter open   n new", "\x1b\x1b",
       RequestOutcome::failed},
  };
  // Each case draws its own screen and reads its menu before asking, so the signature always
  // matches what is shown.
  for (const Case& c : cases) {
    show("codex", command_center(c.footer));
    std::optional<screen::Menu> menu;
    {
      MutexLock lock(run->screen.mutex);
      menu = screen::read_menu("codex", screen_lines(run->screen.terminal));
    }
    ASSERT_TRUE(menu.has_value()) << c.what;
    ASSERT_EQ(menu->title, "Agent command center") << c.what;
    VillageRequest r = request("{}");
    r.command =
        JsonValue{{"type", "keys"}, {"keys", c.keys}, {"expect", {{"signature", menu->text}}}};
    EXPECT_EQ(serve_keys_request(*run, r), c.outcome) << c.what;
    EXPECT_EQ(typed(), c.outcome == RequestOutcome::sent ? c.keys : "") << c.what;
  }
}

// A busy Ctrl-C agent: its last rows say how to interrupt it.
const char* kBusyScreen = "\x1b[20;1H\xE2\xA0\x8B Thinking... (ctrl+c to interrupt)";

// Each case sets both the screen and the activity record. Comparing cases that differ in only one
// of them shows which of the two each agent's interrupt follows.
TEST_F(KeysRequests, InterruptKeysPerAgent) {
  struct Case {
    std::string what;
    std::string agent;
    std::string screen;  // a capture's name ("agent/....raw"), or the screen's text
    RequestOutcome outcome;
    std::string keys;
    bool working = false;  // the activity record says the agent works
  };
  const std::vector<Case> cases = {
      {"claude at work", "claude", "claude/busy-spinner-120x40.raw", RequestOutcome::sent, "\x1b"},
      {"claude idle", "claude", "claude/idle-80x24.raw", RequestOutcome::empty, ""},
      // Right after the start the activity still reads working: the screen
      // of an agent that always shows its work decides.
      {"claude idle, output a moment ago", "claude", "claude/idle-80x24.raw", RequestOutcome::empty,
       "", true},
      {"claude asking", "claude", "claude/approval-bash-80x24.raw", RequestOutcome::permission, ""},
      {"codex at work", "codex", "codex/busy-spinner-120x40.raw", RequestOutcome::sent, "\x1b"},
      {"codex idle", "codex", "codex/idle-80x24.raw", RequestOutcome::empty, ""},
      {"opencode idle", "opencode", "opencode/idle-80x24.raw", RequestOutcome::empty, "", true},
      {"kilo idle", "kilo", "kilo/idle-80x24.raw", RequestOutcome::empty, "", true},
      {"copilot idle", "copilot", "copilot/idle-80x24.raw", RequestOutcome::empty, "", true},
      // An agent whose screen says nothing: only its activity tells.
      {"crush at work", "crush", "", RequestOutcome::sent, "\x1b\x1b", true},
      {"crush with an interrupt hint", "crush", "esc to interrupt", RequestOutcome::sent,
       "\x1b\x1b"},
      {"crush idle", "crush", "", RequestOutcome::empty, ""},
      {"no agent at work", "", "", RequestOutcome::sent, "\x1b", true},
      {"no agent, idle", "", "", RequestOutcome::empty, ""},
      {"grok idle", "grok", "", RequestOutcome::empty, ""},
      {"goose idle", "goose", "> ", RequestOutcome::empty, ""},
      {"goose at work", "goose", kBusyScreen, RequestOutcome::sent, "\x03"},
      {"grok at work", "grok", kBusyScreen, RequestOutcome::sent, "\x03"},
      {"hermes at work", "hermes", kBusyScreen, RequestOutcome::sent, "\x03", true},
      // A Ctrl-C agent goes by its screen alone: the activity lingers after
      // its last output, and Ctrl-C on an idle agent may clear or quit it.
      {"grok idle, its output running", "grok", "", RequestOutcome::empty, "", true},
      {"goose idle, its output running", "goose", "> ", RequestOutcome::empty, "", true},
      {"hermes idle, its output running", "hermes", "> ", RequestOutcome::empty, "", true},
  };
  for (const Case& c : cases) {
    if (c.screen.ends_with(".raw")) {
      // Captures named 120x40 are drawn at that size; all others, and the plain-text screens, at
      // 80x24.
      const bool wide = c.screen.find("120x40") != std::string::npos;
      show(c.agent, agent_capture(c.screen), wide ? 120 : 80, wide ? 40 : 24);
    } else {
      show(c.agent, c.screen);
    }
    {
      // Set under the activity mutex in every case, so one case's working flag never carries over
      // into the next.
      MutexLock lock(run->activity_mutex);
      run->activity.working = c.working;
    }
    // The time covers the whole serve call, including any wait between the two keys.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(serve_interrupt_request(*run, request(R"({"type":"interrupt"})")), c.outcome)
        << c.what;
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(typed(), c.keys) << c.what;
    // Two keys go one gap apart; a wait never ends early.
    if (c.keys.size() == 2) {
      EXPECT_GE(took, kInterruptKeyGap) << c.what;
    }
  }
}

// An agent that interrupts on Esc Esc and says when it took the first Esc
// (OpenCode: "esc again to interrupt"), drawn from its real screens. It may
// lose Escs: `lose` of them are not taken at all.
class EscEscAgent : public KeysRequests {
 protected:
  // Resets the state, draws the busy capture, then plays the agent. Each Esc that reaches the pipe
  // arms a busy screen or turns an armed one idle, after `lose` Escs have been dropped. Escs that
  // arrive once it is idle are counted.
  void start(int lose) {
    run->recognised = RunAgent("opencode");
    {
      std::lock_guard lock(mutex_);
      state_ = State::kBusy;
      lost_ = lose;
      escs_when_idle_ = 0;
    }
    draw(busy_);
    pipe.on_read([this](const std::string& bytes) {
      for (char c : bytes) {
        if (c != '\x1b') continue;
        std::lock_guard lock(mutex_);
        if (state_ == State::kIdle) ++escs_when_idle_;
        // Post-decrement: with lose 1 the first Esc is dropped (1 to 0), the second arms and the
        // third idles, giving three Escs. lost_ then goes negative but is only compared.
        if (state_ == State::kIdle || lost_-- > 0) continue;
        state_ = state_ == State::kBusy ? State::kArmed : State::kIdle;
        // The redraw happens inside the callback, so the screen already shows the new state when
        // the serve code next looks at it.
        draw(state_ == State::kArmed ? armed_ : idle_);
      }
    });
  }

  // Busy shows the spinner, Armed shows the screen asking for Esc again, and Idle shows the
  // interrupted screen.
  enum class State { kBusy, kArmed, kIdle };
  State state() {
    std::lock_guard lock(mutex_);
    return state_;
  }
  int escs_when_idle() {
    std::lock_guard lock(mutex_);
    return escs_when_idle_;
  }

 private:
  // Every draw is 120x40, the size of the three captures.
  void draw(const std::string& screen) { redraw(screen, 120, 40); }

  // Loaded once per fixture; start() only switches which capture is drawn.
  const std::string busy_ = agent_capture("opencode/busy-spinner-120x40.raw");
  const std::string armed_ = agent_capture("opencode/busy-esc-again-120x40.raw");
  const std::string idle_ = agent_capture("opencode/busy-interrupted-120x40.raw");
  std::mutex mutex_;
  State state_ = State::kBusy;
  int lost_ = 0;
  int escs_when_idle_ = 0;
};

// The serve code must keep answering until the screen shows idle and then stop: 2 + lose Escs in
// all, and none after idle.
TEST_F(EscEscAgent, TheLastEscWaitsForTheAgentToTakeTheFirst) {
  // 0: both Escs taken; 1 and 2: the first Esc (or its retyped copy) lost,
  // as when both reach a busy agent in one read and make one Alt-Esc.
  for (int lose : {0, 1, 2}) {
    start(lose);
    EXPECT_EQ(serve_interrupt_request(*run, request(R"({"type":"interrupt"})")),
              RequestOutcome::sent)
        << lose;
    EXPECT_EQ(state(), State::kIdle) << lose;
    EXPECT_EQ(typed(), std::string(2 + lose, '\x1b')) << lose;
    EXPECT_EQ(escs_when_idle(), 0) << lose;
    // Cleared before the next start() installs a new callback, so each round's Escs are judged
    // only by that round's state.
    pipe.on_read(nullptr);
  }
}

// A goose screen that shows work, plus a hand-typed draft, must give draft. The Claude request is
// built after the hand typing, so it is current.
TEST_F(KeysRequests, InterruptByCtrlCLeavesTheUsersDraft) {
  show("goose", kBusyScreen);
  type_by_hand("half a line");
  EXPECT_EQ(typed(), "half a line");
  EXPECT_EQ(serve_interrupt_request(*run, request(R"({"type":"interrupt"})")),
            RequestOutcome::draft);
  // An Esc agent interrupts all the same.
  show("claude", agent_capture("claude/busy-spinner-120x40.raw"), 120, 40);
  EXPECT_EQ(serve_interrupt_request(*run, request(R"({"type":"interrupt"})")),
            RequestOutcome::sent);
  // Only Claude's Esc arrives, which shows the goose request typed nothing.
  EXPECT_EQ(typed(), "\x1b");
}

// Hand typing after the request was built makes it stale, so even an agent shown at work gets no
// key.
TEST_F(KeysRequests, InterruptOfARequestNoLongerCurrentFails) {
  show("opencode", agent_capture("opencode/busy-spinner-120x40.raw"), 120, 40);
  VillageRequest r = request(R"({"type":"interrupt"})");
  type_by_hand("x");
  EXPECT_EQ(typed(), "x");
  EXPECT_EQ(serve_interrupt_request(*run, r), RequestOutcome::failed);
  EXPECT_EQ(typed(), "");
}

// Both Esc agents and a Ctrl-C agent fail while the run stops; stopping is cleared between agents
// so each one is refused only by its own stop.
TEST_F(KeysRequests, InterruptOfAStoppingRunFails) {
  for (const char* agent : {"claude", "opencode"}) {
    show(agent, agent_capture(std::string(agent) + "/busy-spinner-120x40.raw"), 120, 40);
    run->stopping.store(true);
    EXPECT_EQ(serve_interrupt_request(*run, request(R"({"type":"interrupt"})")),
              RequestOutcome::failed)
        << agent;
    run->stopping.store(false);
  }
  show("goose", kBusyScreen);
  run->stopping.store(true);
  EXPECT_EQ(serve_interrupt_request(*run, request(R"({"type":"interrupt"})")),
            RequestOutcome::failed);
  EXPECT_EQ(typed(), "");
}

TEST(LaunchWords, Checks) {
  struct Case {
    const char* command;
    std::optional<std::vector<std::string>> words;
  };
  using Words = std::vector<std::string>;
  const std::string sixteen =
      R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p"])";
  const std::string seventeen =
      R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q"])";
  const std::string hundred = "[\"" + std::string(100, 'x') + "\"]";
  const std::string hundred_one = "[\"" + std::string(101, 'x') + "\"]";
  // The cases cover 16 against 17 words, 100 against 101 characters, an empty word, a space, a
  // comma, a non-ASCII letter, a number, and a launch that is a text, null or an object.
  const std::vector<std::pair<std::string, std::optional<Words>>> cases = {
      {R"({})", Words{}},
      {R"({"launch":[]})", Words{}},
      {R"({"launch":["--model","opus[1m]","--effort=high","-c","a.b:c/d=e-f"]})",
       Words{"--model", "opus[1m]", "--effort=high", "-c", "a.b:c/d=e-f"}},
      {"{\"launch\":" + sixteen + "}",
       Words{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}},
      {"{\"launch\":" + seventeen + "}", std::nullopt},
      {"{\"launch\":" + hundred + "}", Words{std::string(100, 'x')}},
      {"{\"launch\":" + hundred_one + "}", std::nullopt},
      {R"({"launch":[""]})", std::nullopt},
      {R"({"launch":["a b"]})", std::nullopt},
      {R"({"launch":["-c","model_reasoning_effort=high"]})",
       Words{"-c", "model_reasoning_effort=high"}},
      {R"({"launch":["a,b"]})", std::nullopt},
      {R"({"launch":["caf\u00e9"]})", std::nullopt},
      {R"({"launch":[1]})", std::nullopt},
      {R"({"launch":"--model"})", std::nullopt},
      {R"({"launch":null})", std::nullopt},
      {R"({"launch":{}})", std::nullopt},
  };
  for (const auto& [command, words] : cases)
    EXPECT_EQ(launch_words_of(JsonValue::parse(command)), words) << command;
}

// extra is placed just before the closing brace, so it must begin with a comma.
std::string restart_command(const std::string& extra = "") {
  return std::string(R"({"type":"restart","requestId":"r1","sessionId":")") + kSession + "\"" +
         extra + "}";
}

// Every case here types nothing and leaves no pending restart, including the sent one.
TEST_F(KeysRequests, RestartRefusals) {
  const std::string idle = agent_capture("claude/idle-80x24.raw");
  struct Case {
    std::string what;
    std::string agent;
    std::string extra;
    RequestOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"no exit command", "opencode", "", RequestOutcome::unavailable},
      {"an unknown agent", "", "", RequestOutcome::unavailable},
      {"a bad launch", "claude", R"(,"launch":["a b"])", RequestOutcome::unavailable},
      {"a launch that is no list", "claude", R"(,"launch":"--model")", RequestOutcome::unavailable},
      {"again", "claude", R"(,"again":true)", RequestOutcome::sent},
  };
  for (const Case& c : cases) {
    // The idle Claude capture is drawn every time; only the agent it is read as changes.
    show(c.agent, idle);
    EXPECT_EQ(serve_restart_request(*run, request(restart_command(c.extra).c_str())), c.outcome)
        << c.what;
    EXPECT_EQ(typed(), "") << c.what;
    EXPECT_FALSE(pending().has_value()) << c.what;
  }

  // A run whose command line cannot be resumed takes no restart.
  show("claude", idle);
  // Set back to true afterwards, so the later cases are refused only for being busy.
  run->restartable = false;
  EXPECT_EQ(serve_restart_request(*run, request(restart_command().c_str())),
            RequestOutcome::unavailable);
  run->restartable = true;

  // The agent works: by the activity record, or by its screen.
  {
    // An idle screen with the activity saying working gives busy; then the activity is cleared and
    // a busy screen alone gives busy too.
    MutexLock lock(run->activity_mutex);
    run->activity.working = true;
  }
  EXPECT_EQ(serve_restart_request(*run, request(restart_command().c_str())), RequestOutcome::busy);
  {
    MutexLock lock(run->activity_mutex);
    run->activity.working = false;
  }
  show("claude", agent_capture("claude/busy-spinner-120x40.raw"), 120, 40);
  EXPECT_EQ(serve_restart_request(*run, request(restart_command().c_str())), RequestOutcome::busy);

}

// The exit command refused before Enter: the agent does not exit, and what
// a restart stores (launch words, pending restart, upgrade flag) is as it
// was before, so an exit that comes later is weighed as without this one.
TEST_F(KeysRequests, ARefusedExitCommandLeavesWhatWasStored) {
  // Twice the window, so the seeded restart is already outside it and the request goes on to
  // typing instead of answering at once.
  const auto long_ago = std::chrono::steady_clock::now() - kRestartWindow * 2;
  const std::vector<std::string> words = {"--model", "m1"};
  struct Case {
    std::string what;
    std::string screen;
    RequestOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"no box to type into", "", RequestOutcome::permission},
      {"text left in the box", agent_capture("claude/typed-long-wrapped-80x24.raw"),
       RequestOutcome::draft},
  };
  for (const Case& c : cases) {
    // An empty screen has no box to type into, so the outcome is permission; the wrapped capture
    // still holds text, so the outcome is draft.
    show("claude", c.screen);
    // The seeded values differ from the request's own (m2, the test session), so any of them left
    // overwritten would show.
    run->launch_words.exchange(words);
    run->upgrade_requested.store(true);
    run->pending_restart.exchange(PendingRestart{"old", 1.0, long_ago});
    EXPECT_EQ(serve_restart_request(
                  *run, request(restart_command(R"(,"launch":["--model","m2"])").c_str())),
              c.outcome)
        << c.what;
    EXPECT_EQ(typed(), "") << c.what;
    EXPECT_EQ(run->launch_words.copy(), words) << c.what;
    EXPECT_TRUE(run->upgrade_requested.load()) << c.what;
    const std::optional<PendingRestart> kept = pending();
    ASSERT_TRUE(kept.has_value()) << c.what;
    EXPECT_EQ(kept->session_id, "old") << c.what;
    EXPECT_EQ(kept->requested_mono, long_ago) << c.what;
  }
}

// The exit command typed but not seen in the box: it may still be sent
// from there, so the restart stays pending and its watch runs.
TEST_F(KeysRequests, AMaybePastedExitCommandStaysPendingAndWatched) {
  show("claude", agent_capture("claude/idle-80x24.raw"));
  // Starting false means a true afterwards can only come from this request's "upgrade".
  run->upgrade_requested.store(false);
  // The box goes away as the command is typed.
  pipe.on_read([&](const std::string& piece) {
    // The screen is cleared once /exit reaches the pipe, so the box is gone by the time the code
    // looks for the typed text there.
    if (piece.find("/exit") != std::string::npos) redraw("", 80, 24);
  });
  EXPECT_EQ(serve_restart_request(
                *run, request(restart_command(R"(,"launch":["--model","m2"],"upgrade":true)")
                                  .c_str())),
            RequestOutcome::maybe_pasted);
  pipe.on_read(nullptr);
  // No Enter follows when the command was not seen in the box.
  EXPECT_EQ(typed(), "/exit");
  const std::optional<PendingRestart> stored = pending();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->session_id, kSession);
  EXPECT_TRUE(run->upgrade_requested.load());
  EXPECT_EQ(run->launch_words.copy(), (std::vector<std::string>{"--model", "m2"}));

  // The watch guards it: a question instead of the exit cancels it.
  show("claude", agent_capture("claude/approval-bash-80x24.raw"));
  // Waits for the watch's Esc; an empty result means nothing else reached the pipe before it.
  EXPECT_EQ(pipe.take_until("\x1b"), "");
  // Waits until the watch has ended, so its cancellation is complete before it is checked.
  run->jobs.join_all();
  EXPECT_FALSE(pending().has_value());
  EXPECT_TRUE(run->restart_cancelled.load());
}

// The callback looks at the pending restart when Enter arrives, which shows it was stored before
// Enter was pressed.
TEST_F(KeysRequests, RestartTypesTheExitCommandAfterStoringTheRestart) {
  show("claude", agent_capture("claude/idle-80x24.raw"));
  // Guards pending_at_enter, which the callback writes and the test reads.
  std::mutex seen_mutex;
  std::optional<bool> pending_at_enter;
  pipe.on_read([&](const std::string& piece) {
    if (piece.find('\r') == std::string::npos) return;
    std::lock_guard lock(seen_mutex);
    pending_at_enter = pending().has_value();
  });
  // The stored restart's monotonic time must be no earlier than this.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(
      serve_restart_request(
          *run, request(restart_command(R"(,"launch":["--model","opus"],"upgrade":true)").c_str())),
      RequestOutcome::sent);
  EXPECT_EQ(typed(), "/exit\r");
  {
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(pending_at_enter, std::optional<bool>(true));
  }
  std::optional<PendingRestart> stored = pending();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->session_id, kSession);
  EXPECT_GE(stored->requested_mono, before);
  EXPECT_TRUE(run->upgrade_requested.load());
  EXPECT_EQ(run->launch_words.copy(), (std::vector<std::string>{"--model", "opus"}));

  // A second restart within the window answers at once and types nothing.
  EXPECT_EQ(serve_restart_request(*run, request(restart_command().c_str())), RequestOutcome::sent);
  // Nothing is typed for the second request, which was answered from the pending restart alone.
  EXPECT_EQ(typed(), "");
}

// Moving the wall-clock field a day either way changes nothing; only requested_mono counts, and
// 60,001 ms exceeds the 60,000 ms window.
TEST_F(KeysRequests, RestartWindowIsOnTheMonotonicClock) {
  show("claude", agent_capture("claude/idle-80x24.raw"));
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    std::string what;
    double requested_at;
    std::chrono::steady_clock::time_point requested_mono;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"the wall clock went back a day", now_ms() + 86400000.0, now, true},
      {"the wall clock went on a day", now_ms() - 86400000.0, now, true},
      {"60,001 ms ago", now_ms(), now - std::chrono::milliseconds(60001), false},
  };
  for (const Case& c : cases) {
    run->pending_restart.exchange(PendingRestart{kSession, c.requested_at, c.requested_mono});
    EXPECT_EQ(restart_pending(*run, now), c.pending) << c.what;
  }
  // The last case stored now - 60001 ms, so asking at now - 1 ms is exactly 60,000 ms later: the
  // window includes its end.
  EXPECT_TRUE(restart_pending(*run, now - std::chrono::milliseconds(1)));
  // The same point reached from the other side: 60001 ms back plus the window is 1 ms before now.
  EXPECT_TRUE(restart_pending(*run, now - std::chrono::milliseconds(60001) + kRestartWindow));

  // An old restart is no longer pending: the next one types the exit command again.
  EXPECT_EQ(serve_restart_request(*run, request(restart_command().c_str())), RequestOutcome::sent);
  // The stored restart is 60,001 ms old, so this one stores a new restart and types the exit
  // command again.
  EXPECT_EQ(typed(), "/exit\r");
}

TEST_F(KeysRequests, AQuestionAfterTheExitCommandCancelsTheRestart) {
  show("claude", agent_capture("claude/idle-80x24.raw"));
  // The request sets the flag to true, so the false checked after the watch shows that the
  // cancellation put it back.
  run->upgrade_requested.store(false);
  EXPECT_EQ(serve_restart_request(*run, request(restart_command(R"(,"upgrade":true)").c_str())),
            RequestOutcome::sent);
  EXPECT_EQ(typed(), "/exit\r");
  // The agent asks instead of exiting; the watch answers it with one Esc.
  show("claude", agent_capture("claude/approval-bash-80x24.raw"));
  EXPECT_EQ(pipe.take_until("\x1b"), "");
  run->jobs.join_all();
  EXPECT_FALSE(pending().has_value());
  EXPECT_FALSE(run->upgrade_requested.load());
  EXPECT_TRUE(run->restart_cancelled.load());
  EXPECT_EQ(typed(), "");

  // The next restart hears of it once.
  show("claude", agent_capture("claude/idle-80x24.raw"));
  // The first restart after a cancellation answers permission and clears the flag without typing;
  // the one after it types the exit command again.
  EXPECT_EQ(serve_restart_request(*run, request(restart_command().c_str())),
            RequestOutcome::permission);
  EXPECT_FALSE(run->restart_cancelled.load());
  EXPECT_EQ(typed(), "");
  EXPECT_EQ(serve_restart_request(*run, request(restart_command().c_str())), RequestOutcome::sent);
  EXPECT_EQ(typed(), "/exit\r");
}

// Either the pending restart is cleared, as the run loop does when the agent exits, or the run
// stops. In both cases the watch must leave a later question unanswered.
TEST_F(KeysRequests, TheWatchLeavesAnExitedOrStoppedRunAlone) {
  for (bool stopped : {false, true}) {
    show("claude", agent_capture("claude/idle-80x24.raw"));
    // Clears the previous round's restart so that this one is outside any window and types the
    // exit command.
    run->pending_restart.exchange(std::nullopt);
    ASSERT_EQ(serve_restart_request(*run, request(restart_command().c_str())), RequestOutcome::sent)
        << stopped;
    EXPECT_EQ(typed(), "/exit\r");
    if (stopped) {
      run->stopping.store(true);
    } else {
      // The run loop took the restart when the agent exited.
      run->pending_restart.exchange(std::nullopt);
    }
    // A question the watch would have answered with Esc if it still guarded the restart.
    show("claude", agent_capture("claude/approval-bash-80x24.raw"));
    run->jobs.join_all();  // the watch ends at its next look
    EXPECT_FALSE(run->restart_cancelled.load()) << stopped;
    EXPECT_EQ(typed(), "") << stopped;
  }
}

}  // namespace
}  // namespace mossbank::run
