/*
 * Exercises handle_command and the helpers in commands.h on a real RunShared. Its agent is a
 * FakeAgent that records kills and resizes, its input is a pipe the tests read back, and its link
 * can be routed to a FakeDaemon that records posts. Each test feeds JSON commands or link events,
 * then checks the agent's record, the pipe's bytes, the registration object, or the screen and
 * publisher state read under their locks. The fixture's destructor ends the waker before joining
 * the jobs, so that timer and stream jobs a test started finish before the run goes away.
 */
#include "run/session/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/pty_agent.h"
#include "run/session/size.h"
#include "run/testing/test_daemon.h"
#include "run/testing/test_fakes.h"
#include "run/testing/test_waits.h"

namespace mossbank::run {
namespace {

using testing::FakeAgent;
using testing::FakeSubscriber;
using testing::Size;
using testing::UserTerminal;

// JsonValue::parse throws on text that is not JSON; every text passed here parses.
JsonValue json(const char* text) { return JsonValue::parse(text); }

class CommandsTest : public ::testing::Test {
 protected:
  // The run is 80 by 24. The registration starts with exactly these two keys so that the session
  // tests can compare the whole object.
  CommandsTest() : run(80, 24, daemon.home, "run-1") {
    run.agent = agent;
    run.input = pipe.input;
    run.registration.exchange(json(R"({"runId":"run-1","villageOwned":false})"));
  }
  // The waker is ended first: a job waiting on it, such as a stop's grace timer, would otherwise
  // hold join_all up.
  ~CommandsTest() override {
    run.waker.end();
    run.jobs.join_all();
  }

  // Every command here must come back ok; a failing Status would mean a job's thread could not be
  // started.
  void handle(const JsonValue& command) {
    EXPECT_TRUE(handle_command(run, link_event::Command{command}).ok());
  }
  void handle(const char* command) { handle(json(command)); }

  Size screen_size() {
    MutexLock lock(run.screen.mutex);
    return {run.screen.terminal.cols, run.screen.terminal.rows};
  }

  // A run whose stdout was the user's terminal (of `cols` x `rows`).
  void own_terminal(UserTerminal& user) {
    // All three marks are set because the size rules read the size record as well as the flag and
    // the descriptor.
    run.size.update([](SizeRecord& size) { size.own_terminal = true; });
    run.has_own_terminal.store(true);
    run.user_terminal_fd = user.slave.get();
  }

  testing::FakeDaemon daemon;
  std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
  testing::InputPipe pipe;
  RunShared run;
};

// Each text fails a different check: not an object, no text type, a number type, the wrong case,
// an unknown type, or null. None of them signals the agent or marks the run stopping.
TEST_F(CommandsTest, WhatIsNotACommandIsDropped) {
  for (const char* text : {R"([1])", R"("stop")", R"({})", R"({"type":5})", R"({"type":"Stop"})",
                           R"({"type":"reboot"})", "null"}) {
    handle(text);
  }
  EXPECT_TRUE(agent->kills().empty());
  EXPECT_FALSE(run.stopping.load());
}

TEST_F(CommandsTest, ResizeChecks) {
  struct Case {
    const char* command;
    std::optional<Size> taken;
  };
  // Only the cases with a size are taken: 2 and 1000 pass, while a width of 1 and a height of 1001
  // do not. Negative, fractional, text, missing and null sides are dropped as well.
  const std::vector<Case> cases = {
      {R"({"type":"resize","cols":2,"rows":2})", Size{2, 2}},
      {R"({"type":"resize","cols":1000,"rows":1000})", Size{1000, 1000}},
      {R"({"type":"resize","cols":1,"rows":24})", std::nullopt},
      {R"({"type":"resize","cols":80,"rows":1001})", std::nullopt},
      {R"({"type":"resize","cols":-80,"rows":24})", std::nullopt},
      {R"({"type":"resize","cols":80.5,"rows":24})", std::nullopt},
      {R"({"type":"resize","cols":"80","rows":24})", std::nullopt},
      {R"({"type":"resize","cols":80})", std::nullopt},
      {R"({"type":"resize","cols":null,"rows":24})", std::nullopt},
      {R"({"type":"resize","cols":120,"rows":40})", Size{120, 40}},
  };
  for (const Case& c : cases) {
    // The count is taken before each case, so each case checks only the resize it made itself.
    const size_t before = agent->resizes().size();
    handle(c.command);
    auto resizes = agent->resizes();
    if (c.taken) {
      ASSERT_EQ(resizes.size(), before + 1) << c.command;
      EXPECT_EQ(resizes.back(), *c.taken) << c.command;
      EXPECT_EQ(screen_size(), *c.taken) << c.command;
    } else {
      EXPECT_EQ(resizes.size(), before) << c.command;
    }
  }
}

TEST_F(CommandsTest, WatchChecks) {
  struct Case {
    std::string join;
    bool taken;
  };
  // A join is taken only when it has 1 to 64 ASCII letters, digits or hyphens. Here 65 letters,
  // the empty join, a space, an underscore and the two UTF-8 bytes of the accented letter are all
  // refused.
  const std::vector<Case> cases = {
      {"panel-1", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"", false},
      {"a b", false},
      {"a_b", false},
      {"Z-9", true},
      {"caf\xC3\xA9", false},
  };
  // The watch starts a job that reads the publisher: read and write it
  // under its lock, as the run does.
  auto enabled = [&] {
    MutexLock lock(run.stream.mutex);
    return run.stream.publisher.enabled;
  };
  auto disable = [&] {
    MutexLock lock(run.stream.mutex);
    run.stream.publisher.enabled = false;
  };
  for (const Case& c : cases) {
    // Clearing enabled before each case means a refused join, which never reaches watch, leaves it
    // false.
    disable();
    JsonValue command = json(R"({"type":"watch"})");
    command["join"] = c.join;
    handle(command);
    EXPECT_EQ(enabled(), c.taken) << c.join;
  }
  disable();
  // A number is not a text, so text_member gives nullptr and the watch is skipped.
  handle(R"({"type":"watch","join":7})");
  EXPECT_FALSE(enabled());
}

TEST_F(CommandsTest, InputLimits) {
  // This character takes four UTF-8 bytes but two UTF-16 units. So 32,768 of them are exactly the
  // 65,536-unit bound, and one more "a" makes 65,537.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string emojis;
  for (int i = 0; i < 32768; ++i) emojis += emoji;
  struct Case {
    const char* what;
    JsonValue data;
    bool written;
  };
  const std::vector<Case> cases = {
      {"65,536 ASCII", std::string(65536, 'a'), true},
      {"65,537 ASCII", std::string(65537, 'a'), false},
      {"32,768 emoji", emojis, true},
      {"32,768 emoji and one more unit", emojis + "a", false},
      {"empty", "", false},
      {"not a text", 5, false},
      {"keys with controls", "ls -l\r\x1b[A", true},
  };
  for (const Case& c : cases) {
    JsonValue command = json(R"({"type":"input"})");
    command["data"] = c.data;
    handle(command);
    // The "|" marker lets take_until return exactly what the case wrote, which is empty for a
    // dropped case.
    handle(R"({"type":"input","data":"|"})");
    std::string got = pipe.take_until("|");
    EXPECT_EQ(got, c.written ? c.data.get<std::string>() : "") << c.what;
  }
}

// The input time is noted only when the key filter leaves bytes; "x" does.
TEST_F(CommandsTest, InputIsNotedAsTyping) {
  handle(R"({"type":"input","data":"x"})");
  pipe.take_until("x");
  MutexLock lock(run.activity_mutex);
  EXPECT_GT(run.activity.last_input_at, 0);
  EXPECT_EQ(run.activity.echo_state, EchoState::none);
}

TEST_F(CommandsTest, SessionCommand) {
  struct Case {
    const char* command;
    const char* registration;  // after it
  };
  // fromRecords counts only as JSON true: the text "true" leaves sessionFromRecords out. An empty
  // or non-text sessionId leaves the registration as it was.
  const std::vector<Case> cases = {
      {R"({"type":"session","sessionId":"abc","fromRecords":true})",
       R"({"runId":"run-1","villageOwned":false,"nativeSessionId":"abc","sessionFromRecords":true})"},
      {R"({"type":"session","sessionId":"def","fromRecords":"true"})",
       R"({"runId":"run-1","villageOwned":false,"nativeSessionId":"def"})"},
      {R"({"type":"session","sessionId":"","fromRecords":true})",
       R"({"runId":"run-1","villageOwned":false})"},
      {R"({"type":"session","sessionId":7})", R"({"runId":"run-1","villageOwned":false})"},
      {R"({"type":"session"})", R"({"runId":"run-1","villageOwned":false})"},
  };
  for (const Case& c : cases) {
    run.registration.exchange(json(R"({"runId":"run-1","villageOwned":false})"));
    handle(c.command);
    EXPECT_EQ(to_js_json(run.registration.copy()), c.registration) << c.command;
  }
  // 512 UTF-16 units are taken, 513 dropped.
  for (size_t length : {512u, 513u}) {
    run.registration.exchange(JsonValue::object());
    JsonValue command = json(R"({"type":"session"})");
    command["sessionId"] = std::string(length, 's');
    handle(command);
    EXPECT_EQ(run.registration.copy().contains("nativeSessionId"), length == 512) << length;
  }
}

// put_session_id first appends nativeSessionId, giving runId, sessionFromRecords, cwd, pid,
// nativeSessionId. It then removes sessionFromRecords by moving the last entry into its slot and
// popping the tail, which gives runId, nativeSessionId, cwd, pid.
TEST_F(CommandsTest, SessionFromRecordsRemovedTakesTheLastKey) {
  run.registration.exchange(json(R"({"runId":"r","sessionFromRecords":true,"cwd":"/","pid":1})"));
  set_session_id(run, "n1", false);
  // nativeSessionId came last and moves into the removed key's place.
  EXPECT_EQ(to_js_json(run.registration.copy()),
            R"({"runId":"r","nativeSessionId":"n1","cwd":"/","pid":1})");
  // With from_records true, sessionFromRecords is appended after pid, and nativeSessionId is
  // updated in place.
  set_session_id(run, "n2", true);
  EXPECT_EQ(to_js_json(run.registration.copy()),
            R"({"runId":"r","nativeSessionId":"n2","cwd":"/","pid":1,"sessionFromRecords":true})");
  // Here sessionFromRecords is already last, so it is simply popped and nothing moves.
  set_session_id(run, "n3", false);
  EXPECT_EQ(to_js_json(run.registration.copy()),
            R"({"runId":"r","nativeSessionId":"n3","cwd":"/","pid":1})");
}

TEST_F(CommandsTest, Screens) {
  struct Case {
    const char* command;
    bool screens;
    bool post_now;
  };
  // post_now is set only when screens goes from off to on, and the cases run in order. So the
  // second "on" finds screens already on, and a non-bool or missing "on" leaves screens as it was.
  const std::vector<Case> cases = {
      {R"({"type":"screens","on":true})", true, true},
      {R"({"type":"screens","on":true})", true, false},  // already on
      {R"({"type":"screens","on":"no"})", true, false},
      {R"({"type":"screens"})", true, false},
      {R"({"type":"screens","on":false})", false, false},
  };
  for (const Case& c : cases) {
    {
      MutexLock lock(run.screen.mutex);
      run.screen.post_now = false;
    }
    handle(c.command);
    MutexLock lock(run.screen.mutex);
    EXPECT_EQ(run.screen.screens, c.screens) << c.command;
    EXPECT_EQ(run.screen.post_now, c.post_now) << c.command;
  }
}

TEST_F(CommandsTest, StopHangsUpOnceAndKillsAfterTheGrace) {
  handle(R"({"type":"stop"})");
  // The second stop sends nothing more: the agent gets one SIGHUP.
  handle(R"({"type":"stop"})");
  EXPECT_EQ(agent->kills(), std::vector<std::string>{"SIGHUP"});
  EXPECT_TRUE(run.stopping.load());
  // The run ends before the grace is over: no SIGKILL, and the timer's job
  // does not hold the end up.
  run.waker.end();
  run.jobs.join_all();
  EXPECT_EQ(agent->kills(), std::vector<std::string>{"SIGHUP"});
}

TEST_F(CommandsTest, StopTimerKillsHard) {
  // With a 1 ms grace, the timer sends SIGKILL after the SIGHUP; wait_kills(2) waits for it. A
  // second stop after that adds no signal.
  ASSERT_TRUE(stop_agent(run, std::chrono::milliseconds(1)));
  EXPECT_EQ(agent->wait_kills(2), (std::vector<std::string>{"SIGHUP", "SIGKILL"}));
  ASSERT_TRUE(stop_agent(run, std::chrono::milliseconds(1)));
  run.jobs.join_all();
  EXPECT_EQ(agent->kills(), (std::vector<std::string>{"SIGHUP", "SIGKILL"}));
}

TEST_F(CommandsTest, StoppingDropsInputAndSizes) {
  UserTerminal user(120, 40);
  own_terminal(user);
  handle(R"({"type":"resize","cols":90,"rows":30})");
  handle(R"({"type":"stop"})");
  handle(R"({"type":"input","data":"dropped"})");
  handle(R"({"type":"resize","cols":100,"rows":50})");
  handle(R"({"type":"own-size"})");
  // Once stopping is set, the input, the later resize and own-size are all dropped, so only the
  // first resize reached the agent.
  EXPECT_EQ(agent->resizes(), std::vector<Size>{Size(90, 30)});
  // Clearing the flag lets the marker through, which shows that "dropped" never reached the pipe.
  run.stopping.store(false);  // only to see what reached the agent
  handle(R"({"type":"input","data":"|"})");
  EXPECT_EQ(pipe.take_until("|"), "");
}

TEST_F(CommandsTest, SizeRulesWithATerminalOfItsOwn) {
  UserTerminal user(120, 40);
  own_terminal(user);

  handle(R"({"type":"resize","cols":90,"rows":30})");
  EXPECT_TRUE(run.size.copy().village_recorded && run.size.copy().village_in_force);
  EXPECT_EQ(screen_size(), Size(90, 30));
  // The stream drops: the user's size again.
  ASSERT_TRUE(handle_command(run, link_event::Dropped{}).ok());
  EXPECT_EQ(agent->resizes(), (std::vector<Size>{{90, 30}, {120, 40}}));
  EXPECT_FALSE(run.size.copy().village_recorded || run.size.copy().village_in_force);

  // own-size does the same.
  handle(R"({"type":"resize","cols":90,"rows":30})");
  handle(R"({"type":"own-size"})");
  EXPECT_EQ(agent->resizes().back(), Size(120, 40));
  // Nothing recorded: the village's input leaves the size alone.
  handle(R"({"type":"input","data":"a"})");
  // There are four resizes: 90x30, 120x40, 90x30, 120x40. The village's input added none because
  // no village size was recorded.
  EXPECT_EQ(agent->resizes().size(), 4u);

  // The user typed (the keys took the size back); the village's input puts
  // its recorded size in force again.
  handle(R"({"type":"resize","cols":90,"rows":30})");
  // This clears village_in_force as if the user's keys had taken the size back. The input then
  // puts 90x30 in force again, which is the sixth resize.
  run.size.update([](SizeRecord& size) { size.village_in_force = false; });
  handle(R"({"type":"input","data":"b"})");
  EXPECT_EQ(agent->resizes().back(), Size(90, 30));
  EXPECT_TRUE(run.size.copy().village_in_force);
  EXPECT_EQ(agent->resizes().size(), 6u);
  // "a" reached the pipe before "b", so take_until("b") returns "a".
  EXPECT_EQ(pipe.take_until("b"), "a");
}

TEST_F(CommandsTest, SizeRulesWithoutATerminalOfItsOwn) {
  // stdout was no terminal: the village sizes the run, and a dropped stream
  // leaves that size.
  handle(R"({"type":"resize","cols":90,"rows":30})");
  // Without a terminal of its own, neither the drop nor own-size changes the size the village set,
  // and nothing is left recorded.
  ASSERT_TRUE(handle_command(run, link_event::Dropped{}).ok());
  handle(R"({"type":"own-size"})");
  EXPECT_EQ(agent->resizes(), std::vector<Size>{Size(90, 30)});
  EXPECT_EQ(screen_size(), Size(90, 30));
  EXPECT_FALSE(run.size.copy().village_recorded);

  // stdout was a terminal but the run is another's (MOSSBANK_RUN_AS): it
  // keeps its size.
  run.has_own_terminal.store(true);
  handle(R"({"type":"resize","cols":100,"rows":50})");
  EXPECT_EQ(agent->resizes().size(), 1u);
  EXPECT_EQ(screen_size(), Size(90, 30));
}

TEST_F(CommandsTest, WatchSendsASnapshot) {
  auto subscriber = std::make_shared<FakeSubscriber>();
  // The subscriber's queue does not enter the limit: it is counted from the snapshot's encoded
  // size.
  subscriber->queued = 100;
  {
    MutexLock lock(run.stream.mutex);
    run.stream.publisher.subscriber = subscriber;
    run.stream.publisher.published = 1234;
  }
  std::string screen;
  {
    MutexLock lock(run.screen.mutex);
    terminal_process(run.screen.terminal, "hello\x1b]0;title\x07");
    screen = serialize(run.screen.terminal, false) + serialize_presentation(run.screen.terminal);
  }
  handle(R"({"type":"watch","join":"panel-1"})");
  ASSERT_EQ(subscriber->sent.size(), 1u);
  // The expected frame is built as watch builds it: join, published count 1234, 0, an 80 by 24
  // wire size, and the screen with its presentation, including the title set by the OSC 0
  // sequence.
  const std::string frame = encode_frame(snapshot_frame("panel-1", 1234, 0, 80, 24, screen));
  EXPECT_EQ(subscriber->sent[0], frame);
  {
    MutexLock lock(run.stream.mutex);
    EXPECT_TRUE(run.stream.publisher.enabled);
    // The limit becomes the largest of its old value and the snapshot's size plus kBacklogLimit.
    EXPECT_EQ(run.stream.publisher.limit, frame.size() + kBacklogLimit);
  }
  // Watch after watch while nothing is read: the limit stays where it was.
  subscriber->queued = 7u << 20;
  handle(R"({"type":"watch","join":"panel-1"})");
  MutexLock lock(run.stream.mutex);
  EXPECT_EQ(run.stream.publisher.limit, frame.size() + kBacklogLimit);
}

TEST_F(CommandsTest, WatchWithoutAStreamMarksTheWatch) {
  // With no subscriber there is no snapshot: send_watch_frame only marks the watch and asks for
  // the stream to open, and the backlog stays empty.
  handle(R"({"type":"watch","join":"panel-1"})");
  MutexLock lock(run.stream.mutex);
  EXPECT_TRUE(run.stream.publisher.enabled);
  EXPECT_FALSE(run.stream.publisher.backlog.has_value());
}

TEST_F(CommandsTest, UnwatchAndDroppedEndTheWatch) {
  // Both paths go through end_watch, which closes the subscriber, clears the backlog and last
  // size, and raises generation by exactly one.
  for (bool dropped : {false, true}) {
    auto subscriber = std::make_shared<FakeSubscriber>();
    uint64_t generation;
    {
      MutexLock lock(run.stream.mutex);
      run.stream.publisher.subscriber = subscriber;
      run.stream.publisher.enabled = true;
      run.stream.publisher.backlog.emplace();
      run.stream.publisher.last_size = std::make_pair(uint16_t{90}, uint16_t{30});
      generation = run.stream.publisher.generation;
    }
    if (dropped)
      ASSERT_TRUE(handle_command(run, link_event::Dropped{}).ok());
    else
      handle(R"({"type":"unwatch"})");
    EXPECT_TRUE(subscriber->closed);
    MutexLock lock(run.stream.mutex);
    EXPECT_FALSE(run.stream.publisher.subscriber);
    EXPECT_FALSE(run.stream.publisher.enabled);
    EXPECT_FALSE(run.stream.publisher.backlog.has_value());
    EXPECT_FALSE(run.stream.publisher.last_size.has_value());
    EXPECT_EQ(run.stream.publisher.generation, generation + 1);
  }
}

TEST(OversizedRequestId, ReadFromTheHead) {
  // The value is cut inside a string, so parsing the head stops at a parse error, and only what
  // came before it counts.
  const std::string text = "\"text\":\"" + std::string(100, 'x');  // cut inside
  struct Case {
    std::string head;
    std::optional<std::string> id;
  };
  // A requestId counts only as a whole text member of the top-level object, and the last one wins.
  // A type that is not a text, or not a request kind, gives none even when it comes last; a
  // missing type still counts. An array at the top gives none, because open refuses an array at
  // depth 0.
  const std::vector<Case> cases = {
      {R"({"type":"talk","requestId":"r-1",)" + text, "r-1"},
      {R"({"requestId":"r-2","type":"keys","keys":")", "r-2"},
      {R"( { "type" : "interrupt" , "requestId" : "r\u00e9\n" , )" + text, "r\xC3\xA9\n"},
      {R"({"type":"restart","requestId":"","sessionId":")", ""},
      // The type comes after the text: the request is answered all the same.
      {R"({"requestId":"r-3",)" + text, "r-3"},
      // The last of two, as a whole command is read.
      {R"({"type":"talk","requestId":"a","requestId":"b",)" + text, "b"},
      {R"({"type":"talk","requestId":"a","requestId":7,)" + text, std::nullopt},
      // A member of a member is not the command's.
      {R"({"type":"talk","meta":{"requestId":"inner","x":[1,{"a":2}]},"requestId":"outer",)" + text,
       "outer"},
      {R"({"type":"talk","meta":{"requestId":"inner"},)" + text, std::nullopt},
      // Not there, not whole, not a text.
      {R"({"type":"talk",)" + text, std::nullopt},
      {R"({"type":"talk","requestId":"r-)", std::nullopt},
      {R"({"type":"talk","requestId":"r-1)", std::nullopt},
      {R"({"type":"talk","requestId":5,)" + text, std::nullopt},
      {R"({"type":"talk","requestId":null,)" + text, std::nullopt},
      // Not a request the village waits for.
      {R"({"type":"input","requestId":"r",)" + text, std::nullopt},
      {R"({"type":5,"requestId":"r",)" + text, std::nullopt},
      {R"({"type":"talk","type":"input","requestId":"r",)" + text, std::nullopt},
      {R"([{"requestId":"r"},")", std::nullopt},
      {R"("requestId")", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(oversized_request_id(c.head), c.id) << c.head;
}

TEST_F(CommandsTest, OversizedRequestIsAnsweredFailed) {
  // The route sends report_run's posts to the FakeDaemon.
  run.link.set_route(Route{daemon.port(), testing::FakeDaemon::kToken});
  // This head has no requestId, so nobody waits for an answer and nothing is posted.
  const std::string cut = std::string(R"({"type":"talk","text":")") + std::string(64, 'x');
  ASSERT_TRUE(
      handle_command(run, link_event::Oversized{R"({"type":"talk","requestId":"r-9","text":")"})
          .ok());
  // Without a requestId in its head, nobody waits for it: nothing is posted.
  ASSERT_TRUE(handle_command(run, link_event::Oversized{cut}).ok());
  auto posts = daemon.requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(posts[0].starts_with("POST /api/runs/run-1/talk-result ")) << posts[0];
  EXPECT_EQ(testing::request_body(posts[0]), R"({"requestId":"r-9","outcome":"failed"})");
  // Nothing was typed, and the run goes on.
  EXPECT_FALSE(run.stopping.load());
  // gate.busy stays false: the oversized command was answered without being taken as a running
  // request.
  EXPECT_FALSE(run.gate.busy.load());
  handle(R"({"type":"input","data":"|"})");
  EXPECT_EQ(pipe.take_until("|"), "");
}

TEST_F(CommandsTest, ReadyPostsActivityAndColoursAgain) {
  run.link.set_route(Route{daemon.port(), testing::FakeDaemon::kToken});
  // With no activity posted yet and no colours, Ready only sets post_now.
  ASSERT_TRUE(handle_command(run, link_event::Ready{}).ok());
  {
    MutexLock lock(run.screen.mutex);
    EXPECT_TRUE(run.screen.post_now);
  }
  EXPECT_TRUE(daemon.requests("POST").empty());  // nothing posted before

  {
    MutexLock lock(run.activity_mutex);
    run.activity.last_posted = json(R"({"working":true,"asked":false})");
  }
  // A non-empty colours object is posted again after the activity, in that order.
  run.colours.update([](ColourRecord& c) { c.colours = json(R"({"background":"#1e1e1e"})"); });
  ASSERT_TRUE(handle_command(run, link_event::Ready{}).ok());
  auto posts = daemon.requests("POST");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_TRUE(posts[0].starts_with("POST /api/runs/run-1/activity "));
  EXPECT_EQ(testing::request_body(posts[0]), R"({"working":true,"asked":false})");
  EXPECT_TRUE(posts[1].starts_with("POST /api/runs/run-1/colours "));
  EXPECT_EQ(testing::request_body(posts[1]), R"({"background":"#1e1e1e"})");
}

}  // namespace
}  // namespace mossbank::run
