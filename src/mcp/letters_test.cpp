/*
 * Tests the letters relay against a fake daemon that records each call. They check the exact
 * request body built from each identity shape, and which reply shapes are relayed or turned into
 * the unavailable error. They also check that letters_tool posts without a deadline, and that
 * introduction posts mossbank_whoami within kIntroductionTimeout.
 */
#include "mcp/letters.h"

#include <gtest/gtest.h>

#include <thread>

#include "mcp/mcp.h"
#include "mcp/test_daemon.h"

namespace mossbank::mcp {
namespace {

using testing::answer;
using testing::FakeDaemon;
using testing::json;

// Each case drops a different identity member; aggregate order is run_id, parent_pid, language.
TEST(TalkToolRequest, CallIdentity) {
  struct Case {
    CallIdentity identity;
    const char* call;
  } cases[] = {
      {{"r1", 4242, UiLanguage::English}, R"({"pid":4242,"run":"r1","language":"en"})"},
      {{std::nullopt, 4242, UiLanguage::Korean}, R"({"pid":4242,"language":"ko"})"},
      {{"r1", std::nullopt, UiLanguage::English}, R"({"run":"r1","language":"en"})"},
      {{std::nullopt, std::nullopt, UiLanguage::English}, R"({"language":"en"})"},
  };
  for (const Case& c : cases) {
    JsonValue body = talk_tool_request(
        "mossbank_send", json(R"({"to":"Hazel","text":"Can you review PR 12?"})"), c.identity);
    // The expected text fixes the key order tool, args, call, with pid before run and language
    // last.
    EXPECT_EQ(
        to_js_json(body),
        std::string(
            R"({"tool":"mossbank_send","args":{"to":"Hazel","text":"Can you review PR 12?"},"call":)") +
            c.call + "}");
  }
  // Arguments go as they are, whatever they are.
  EXPECT_EQ(to_js_json(talk_tool_request("mossbank_mail", json("[1,\"x\"]"), {})),
            R"({"tool":"mossbank_mail","args":[1,"x"],"call":{"language":"en"}})");
}

// Cases 2 to 4 show extra members and a reordered type/text being normalized, a non-object
// structuredContent being dropped, and a non-boolean isError being dropped.
TEST(TalkToolResult, RelaysWellFormedResults) {
  struct Case {
    const char* body;
    const char* result;
  } cases[] = {
      {R"({"result":{"content":[{"type":"text","text":"Sent."}],"isError":false}})",
       R"({"content":[{"type":"text","text":"Sent."}]})"},
      {R"({"result":{"content":[{"type":"text","text":"No such resident.","extra":1},{"text":"b","type":"text"}],
           "isError":true,"structuredContent":{"a":[1]},"other":2}})",
       R"({"content":[{"type":"text","text":"No such resident."},{"type":"text","text":"b"}],"structuredContent":{"a":[1]},"isError":true})"},
      {R"({"result":{"content":[{"type":"text","text":"x"}],"structuredContent":[1],"isError":"true"}})",
       R"({"content":[{"type":"text","text":"x"}]})"},
      {R"({"result":{"content":[{"type":"text","text":"x"}],"structuredContent":null,"isError":1}})",
       R"({"content":[{"type":"text","text":"x"}]})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(to_js_json(talk_tool_result(DaemonReply{json(c.body), 200})), c.result) << c.body;
}

TEST(TalkToolResult, AnythingElseIsUnavailable) {
  const std::string unavailable =
      R"({"content":[{"type":"text","text":"This Mossbank can’t carry letters between residents yet: update Mossbank to the latest version."}],"isError":true})";
  struct Case {
    uint16_t status;
    const char* body;
  } cases[] = {
      {404, R"({"error":"not found"})"},
      {201, R"({"result":{"content":[{"type":"text","text":"x"}]}})"},
      {500, R"({"result":{"content":[{"type":"text","text":"x"}]}})"},
      {200, R"({"result":{"content":[]}})"},
      {200, R"({"result":{"content":[{"type":"image","data":"..."}]}})"},
      {200, R"({"result":{"content":[{"type":"text","text":"x"},{"type":"text","text":5}]}})"},
      {200, R"({"result":{"content":[{"type":"text"}]}})"},
      {200, R"({"result":{"content":["x"]}})"},
      {200, R"({"result":{"content":{"type":"text","text":"x"}}})"},
      {200, R"({"result":[]})"},
      {200, R"({})"},
      {200, R"("Sent.")"},
      {200, R"(null)"},
  };
  // Every case gives the same result whatever its status, so 201 and 500 fail even with bodies
  // that would pass at 200.
  for (const Case& c : cases)
    EXPECT_EQ(to_js_json(talk_tool_result(DaemonReply{json(c.body), c.status})), unavailable)
        << c.body;
}

TEST(LettersTool, PostsTheCallAndRelaysTheAnswer) {
  auto daemon = std::make_shared<FakeDaemon>([](const testing::DaemonCall&) {
    return answer(
        200, json(R"({"result":{"content":[{"type":"text","text":"Sent."}],"isError":false}})"));
  });
  // The identity given here is what the recorded call object must show: pid 4242, run r1, English.
  auto context = testing::context_with(daemon, {"r1", 4242, UiLanguage::English});
  ToolOutcome r = letters_tool(*context, "mossbank_send", json(R"({"to":"Hazel","text":"hi"})"));
  ASSERT_TRUE(r);
  // "isError": false is not copied, so the relayed result has content only.
  EXPECT_EQ(to_js_json(*r), R"({"content":[{"type":"text","text":"Sent."}]})");
  auto calls = daemon->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].path, "/api/residents/talk-tool");
  EXPECT_FALSE(calls[0].within);  // the ordinary 10 s
  EXPECT_EQ(
      to_js_json(*calls[0].body),
      R"({"tool":"mossbank_send","args":{"to":"Hazel","text":"hi"},"call":{"pid":4242,"run":"r1","language":"en"}})");

  // With no handler the fake daemon gives no answer, so letters_tool returns nullopt rather than
  // an error result.
  auto off = testing::context_with(std::make_shared<FakeDaemon>());
  EXPECT_FALSE(letters_tool(*off, "mossbank_mail", JsonValue::object()));
}

// The first case shows that isError true does not stop the introduction. The empty-content case
// shows that the unavailable error loses structuredContent along with it.
TEST(Introduction, FromWhoami) {
  struct Case {
    DaemonAnswer reply;
    std::optional<std::string> intro;
  } cases[] = {
      {answer(200, json(R"({"result":{"content":[{"type":"text","text":"You are Fern."}],
                             "structuredContent":{"introduction":"You are Fern, in mossbank."},"isError":true}})")),
       "You are Fern, in mossbank."},
      {answer(
           200,
           json(
               R"({"result":{"content":[{"type":"text","text":"x"}],"structuredContent":{"introduction":""}}})")),
       std::nullopt},
      {answer(
           200,
           json(
               R"({"result":{"content":[{"type":"text","text":"x"}],"structuredContent":{"introduction":5}}})")),
       std::nullopt},
      {answer(200, json(R"({"result":{"content":[],"structuredContent":{"introduction":"x"}}})")),
       std::nullopt},
      {answer(404, json(R"({"error":"not found"})")), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Capturing c by reference is valid because the fake daemon is used only within this
    // iteration.
    auto daemon =
        std::make_shared<FakeDaemon>([&c](const testing::DaemonCall&) { return c.reply; });
    // run_id is absent, so the expected call carries only pid 77 and "ko".
    auto context = testing::context_with(daemon, {std::nullopt, 77, UiLanguage::Korean});
    EXPECT_EQ(introduction(*context), c.intro);
    auto calls = daemon->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/api/residents/talk-tool");
    // Every case, the no-answer one included, must ask with the default 1500 ms deadline.
    EXPECT_EQ(calls[0].within, std::chrono::nanoseconds(std::chrono::milliseconds(1500)));
    EXPECT_EQ(to_js_json(*calls[0].body),
              R"({"tool":"mossbank_whoami","args":{},"call":{"pid":77,"language":"ko"}})");
  }
}

// The client's own steps may outlast the budget (its proof alone may take
// 2 s); the introduction is given up on at the deadline all the same.
TEST(Introduction, AsksForItWithinTheBudget) {
  // The handler records the deadline it was given, so the test can check what introduction passed
  // to post_within.
  std::optional<std::chrono::nanoseconds> within;
  auto daemon = std::make_shared<FakeDaemon>([&](const testing::DaemonCall& call) {
    within = call.within;
    return answer(
        200,
        json(
            R"({"result":{"content":[{"type":"text","text":"x"}],"structuredContent":{"introduction":"hi"}}})"));
  });
  auto context = testing::context_with(daemon);
  EXPECT_EQ(introduction(*context), "hi");
  // The default argument reaches the daemon client unchanged.
  EXPECT_EQ(within, kIntroductionTimeout);
}

}  // namespace
}  // namespace mossbank::mcp
