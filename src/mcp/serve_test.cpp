#include "mcp/serve.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/test_threads.h"
#include "daemon/daemon_client.h"
#include "daemon/proof.h"
#include "daemon/test_loopback_server.h"
#include "mcp/mcp.h"
#include "mcp/results.h"
#include "mcp/test_daemon.h"

namespace mossbank::mcp {
namespace {

using namespace std::chrono_literals;
using testing::answer;
using testing::FakeDaemon;
using testing::json;

TEST(LineCutter, Terminators) {
  struct Case {
    std::vector<std::string> feeds;  // the last one arrives with the end of input
    std::vector<std::string> lines;
  } cases[] = {
      {{"a\r\nb\n"}, {"a", "b"}},
      {{"a\rb\r\n\nc"}, {"a", "b", "", "c"}},
      {{"a\r", "\nb\n"}, {"a", "b"}},
      {{"a\r", "b\n"}, {"a", "b"}},
      {{"a\r"}, {"a"}},
      {{"a\r", ""}, {"a"}},
      {{"abc"}, {"abc"}},
      {{"ab", "c\nd", "e"}, {"abc", "de"}},
      {{"\r\r\n\n"}, {"", "", ""}},
      {{""}, {}},
      {{"x\n", ""}, {"x"}},
  };
  for (const Case& c : cases) {
    LineCutter cutter;
    std::vector<std::string> got;
    for (size_t i = 0; i < c.feeds.size(); ++i) {
      for (std::string& line : cutter.feed(c.feeds[i], i + 1 == c.feeds.size()))
        got.push_back(line);
    }
    EXPECT_EQ(got, c.lines) << ::testing::PrintToString(c.feeds);
  }
}

TEST(LineCutter, CarriageReturnWaitsForTheNextRead) {
  LineCutter cutter;
  EXPECT_EQ(cutter.feed("one\r", false), std::vector<std::string>{});
  EXPECT_EQ(cutter.feed("\ntwo\r", false), std::vector<std::string>{"one"});
  EXPECT_EQ(cutter.feed("three", false), std::vector<std::string>{"two"});
  EXPECT_EQ(cutter.feed("", true), std::vector<std::string>{"three"});
}

TEST(LineCutter, LongLineAcrossManyReads) {
  LineCutter cutter;
  std::string piece(kReadSize, 'x');
  for (int i = 0; i < 160; ++i) EXPECT_TRUE(cutter.feed(piece, false).empty());
  std::vector<std::string> lines = cutter.feed("\nnext\n", false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 160 * kReadSize);
  EXPECT_EQ(lines[1], "next");
}

int make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

// serve_mcp on a pair of pipes, the test writing its input and reading its
// output line by line.
class Session {
 public:
  // `budget`, when given, must outlive the session.
  explicit Session(std::shared_ptr<DaemonClient> daemon, ServeBudget* budget = nullptr) {
    int in[2], out[2];
    if (make_pipe(in) != 0 || make_pipe(out) != 0) std::abort();
    in_write_ = in[1];
    out_read_ = out[0];
    auto writer = std::make_shared<MessageWriter>(out[1]);
    server_ = base::testing::BoundedThread([context = testing::context_with(std::move(daemon)),
                                            writer, in0 = in[0], out1 = out[1], budget] {
      serve_mcp(context, writer, in0, budget);
      ::close(in0);
      ::close(out1);
    });
  }
  ~Session() {
    close_input();
    EXPECT_TRUE(server_.join_within(std::chrono::seconds(20)))
        << "serve_mcp did not end at the end of its input";
    ::close(out_read_);
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(in_write_, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(size_t(n));
    }
  }
  void close_input() {
    if (in_write_ >= 0) ::close(in_write_);
    in_write_ = -1;
  }

  // The next output line (without "\n"), or "<end>" when the output has
  // closed. It waits as long as that takes: how long a loaded machine needs
  // is not for the test to guess, and a missing answer hangs until the test
  // runner's time-out.
  std::string line() {
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      char chunk[65536];
      ssize_t n = ::read(out_read_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "<end>";
      buffer_.append(chunk, size_t(n));
    }
  }

  // Closes the input and gives every line still to come.
  std::vector<std::string> rest() {
    close_input();
    std::vector<std::string> lines;
    for (std::string l = line(); l != "<end>"; l = line()) lines.push_back(l);
    return lines;
  }

 private:
  int in_write_ = -1;
  int out_read_ = -1;
  base::testing::BoundedThread server_;
  std::string buffer_;
};

const char* const kPong1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
const char* const kParseError =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";

TEST(Serve, LinesAndBadInput) {
  Session s(std::make_shared<FakeDaemon>());
  s.send("{\n");
  EXPECT_EQ(s.line(), kParseError);
  s.send(" \t \r\n\n\r");
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
         "\r\n");
  EXPECT_EQ(s.line(), kPong1);
  s.send("not json\n");
  EXPECT_EQ(s.line(), kParseError);
  s.send(R"({"jsonrpc":"2.0","method":"ping"})"
         "\n");  // a notification
  s.send(
      "\xef\xbb\xbf"
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
      "\n");  // U+FEFF is trimmed
  EXPECT_EQ(s.line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  s.send("{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\xc3\",\"method\":\"ping\"}\n");
  EXPECT_EQ(s.line(), "{\"jsonrpc\":\"2.0\",\"id\":\"a\xef\xbf\xbd\xef\xbf\xbd\",\"result\":{}}");
  s.send(std::string(200000, '[') + std::string(200000, ']') + "\n");
  EXPECT_EQ(s.line(), kParseError);
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");  // no terminator: ends with the input
  EXPECT_EQ(s.rest(), std::vector<std::string>{kPong1});
}

TEST(Serve, LoneCarriageReturnAtTheEnd) {
  Session s(std::make_shared<FakeDaemon>());
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
         "\r");
  EXPECT_EQ(s.rest(), std::vector<std::string>{kPong1});
}

TEST(Serve, TenMegabyteLine) {
  Session s(std::make_shared<FakeDaemon>());
  std::thread feeder([&] {
    s.send(std::string(10 << 20, 'x') + "\n");
    s.send(std::string(R"({"jsonrpc":"2.0","id":"big","method":"ping","params":{"pad":")") +
           std::string(10 << 20, 'y') + "\"}}\n");
    s.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
           "\n");
  });
  // The reading thread writes the parse error before it starts the next
  // worker; the two workers' answers may come in either order.
  EXPECT_EQ(s.line(), kParseError);
  std::multiset<std::string> answers;
  for (int i = 0; i < 2; ++i) answers.insert(s.line());
  EXPECT_EQ(answers,
            (std::multiset<std::string>{R"({"jsonrpc":"2.0","id":"big","result":{}})", kPong1}));
  feeder.join();
}

TEST(Serve, Batches) {
  Session s(std::make_shared<FakeDaemon>());
  std::string batch = "[";
  std::string expected = "[";
  for (int i = 0; i < 40; ++i) {
    if (i) batch += ",";
    if (i % 5 == 4) {
      batch += R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
      continue;
    }
    if (i % 7 == 3) {
      batch += "5";
    } else {
      batch += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})";
    }
    if (expected.size() > 1) expected += ",";
    expected +=
        i % 7 == 3
            ? R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"
            : R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"result":{}})";
  }
  s.send(batch + "]\n");
  EXPECT_EQ(s.line(), expected + "]");

  s.send("[]\n");
  s.send(R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"}])"
         "\n");
  s.send(R"([1,"x",null,[]])"
         "\n");
  const std::string invalid =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})";
  EXPECT_EQ(s.line(), "[" + invalid + "," + invalid + "," + invalid + "," + invalid + "]");
  EXPECT_EQ(s.rest(), std::vector<std::string>{});
}

// Records when each call (by its "n" argument) starts and ends; a call runs
// until the test releases it.
class Gate {
 public:
  DaemonAnswer call(const testing::DaemonCall& c) {
    int n = (*c.body)["args"]["n"].get<int>();
    std::unique_lock lock(mutex_);
    in_flight_.insert(n);
    most_ = std::max(most_, in_flight_.size());
    events_.push_back("start " + std::to_string(n));
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_.count(n) || release_all_; });
    in_flight_.erase(n);
    events_.push_back("end " + std::to_string(n));
    cv_.notify_all();
    return answer(200, json(R"({"result":{"content":[{"type":"text","text":"ok"}]}})"));
  }
  void release(int n) {
    std::lock_guard lock(mutex_);
    released_.insert(n);
    cv_.notify_all();
  }
  void release_all() {
    std::lock_guard lock(mutex_);
    release_all_ = true;
    cv_.notify_all();
  }
  std::set<int> in_flight() {
    std::lock_guard lock(mutex_);
    return in_flight_;
  }
  // Waits, for as long as it takes, until the calls in flight satisfy `pred`.
  void wait_for(const std::function<bool(const std::set<int>&)>& pred) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pred(in_flight_); });
  }
  size_t most() {
    std::lock_guard lock(mutex_);
    return most_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Whether event `first` was recorded, and before `then` if that was.
  bool before(const std::string& first, const std::string& then) {
    std::lock_guard lock(mutex_);
    auto a = std::find(events_.begin(), events_.end(), first);
    return a != events_.end() && std::find(events_.begin(), a, then) == a;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<int> in_flight_, released_;
  bool release_all_ = false;
  size_t most_ = 0;
  std::vector<std::string> events_;
};

std::string send_call(int n) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
         R"(,"method":"tools/call","params":{"name":"mossbank_send","arguments":{"n":)" +
         std::to_string(n) + "}}}";
}

std::set<int> range(int from, int to) {
  std::set<int> out;
  for (int i = from; i < to; ++i) out.insert(i);
  return out;
}

TEST(Serve, AtMostSixteenWorkersAndTheOldestIsWaitedFor) {
  auto gate = std::make_shared<Gate>();
  Session s(
      std::make_shared<FakeDaemon>([gate](const testing::DaemonCall& c) { return gate->call(c); }));
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += send_call(i) + "\n";
  s.send(lines);

  gate->wait_for([](const std::set<int>& f) { return f.size() >= 16; });
  gate->release(1);  // a younger one ends: the loop still waits for the oldest
  EXPECT_EQ(s.line(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"ok"}]}})");
  gate->release(0);
  gate->wait_for([](const std::set<int>& f) { return f.count(16) == 1 && f.count(17) == 1; });
  gate->release_all();
  std::set<std::string> answers;
  for (int i = 0; i < 19; ++i) answers.insert(s.line());
  EXPECT_EQ(answers.size(), 19u);
  EXPECT_EQ(answers.count("<end>"), 0u);
  EXPECT_EQ(s.rest(), std::vector<std::string>{});

  // Every call has run by now. Whether call 1's end came before the loop
  // looked for room (and made room itself) or while it waited for the oldest
  // decides when call 16 started, and a loop that reaps every ended worker
  // lets the last calls start in either order; but with only calls 0 and 1
  // let go, the second new call can have started only after the oldest ended.
  EXPECT_LE(gate->most(), 16u);
  EXPECT_TRUE(gate->before("end 1", "start 16"));
  EXPECT_TRUE(gate->before("end 0", "start 17"));
}

TEST(Serve, BatchChunksRunOneAfterAnother) {
  auto gate = std::make_shared<Gate>();
  Session s(
      std::make_shared<FakeDaemon>([gate](const testing::DaemonCall& c) { return gate->call(c); }));
  std::string batch = "[";
  for (int i = 0; i < 40; ++i) batch += (i ? "," : "") + send_call(i);
  s.send(batch + "]\n");

  gate->wait_for([](const std::set<int>& f) { return f.size() == 16; });
  EXPECT_EQ(gate->in_flight(), range(0, 16));
  for (int i = 1; i < 16; ++i) gate->release(i);
  // Calls 1 to 15 have ended (what comes after 0 in order is 16 or more).
  gate->wait_for([](const std::set<int>& f) {
    return f.count(0) == 1 && (f.size() == 1 || *std::next(f.begin()) >= 16);
  });
  gate->release(0);
  const std::set<int> next_chunk = range(16, 32);
  gate->wait_for([&](const std::set<int>& f) {
    return std::includes(f.begin(), f.end(), next_chunk.begin(), next_chunk.end());
  });
  gate->release_all();

  std::optional<JsonValue> answers = parse_json(s.line());
  ASSERT_TRUE(answers && answers->is_array());
  ASSERT_EQ(answers->size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ((*answers)[size_t(i)]["id"], i);
  EXPECT_LE(gate->most(), 16u);
  // The next chunk waits for the whole chunk, its slowest call included.
  for (int n = 16; n < 32; ++n)
    EXPECT_TRUE(gate->before("end 0", "start " + std::to_string(n))) << "call " << n;
}

// Batches take their helper threads from the shared budget, by count and
// by bytes: without one to spare a batch goes on with the threads it has,
// and every element is still answered in order.
TEST(Serve, BatchHelpersComeFromTheSharedBudget) {
  struct Case {
    size_t bytes;
    size_t helpers;
    size_t most;  // calls in flight at most: a thread per batch, and the helpers
  };
  const Case cases[] = {
      {kAnswerBudget, 4, 3 + 4},
      {2 * kHelperBytes + kHelperBytes / 2, kBatchHelpers, 3 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bytes << " bytes, " << c.helpers << " helpers");
    auto gate = std::make_shared<Gate>();
    ServeBudget budget(c.bytes, c.helpers);
    {
      Session s(std::make_shared<FakeDaemon>(
                    [gate](const testing::DaemonCall& call) { return gate->call(call); }),
                &budget);
      for (int line = 0; line < 3; ++line) {
        std::string batch = "[";
        for (int i = 0; i < 8; ++i) batch += (i ? "," : "") + send_call(line * 8 + i);
        s.send(batch + "]\n");
      }
      gate->wait_for([&](const std::set<int>& f) { return f.size() >= c.most; });
      gate->release_all();
      for (int line = 0; line < 3; ++line) {
        std::optional<JsonValue> answers = parse_json(s.line());
        ASSERT_TRUE(answers && answers->is_array());
        ASSERT_EQ(answers->size(), 8u);
        const int first = (*answers)[0]["id"].get<int>();
        for (int i = 0; i < 8; ++i) EXPECT_EQ((*answers)[size_t(i)]["id"], first + i);
      }
      EXPECT_EQ(s.rest(), std::vector<std::string>{});
    }
    EXPECT_EQ(gate->most(), c.most);
    EXPECT_LE(budget.helpers_peak(), c.helpers);
    EXPECT_EQ(budget.bytes().held(), 0u);
  }
}

// A daemon that proves itself and then answers /api/state without end:
// every call is answered as when the village is off, what the daemon got
// out stays near the budget (not the 64 MiB each answer may have by itself),
// and once the daemon answers plainly again so does the server.
TEST(Serve, AFloodingDaemonIsOffAndTheBudgetHolds) {
  constexpr const char* kToken = "flood-test-token-0123456789";
  constexpr size_t kBudget = 4 << 20;
  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> flooded{0};
  std::atomic<uint16_t> port{0};  // set before the first connection
  daemon::testing::LoopbackServer server(
      [&](daemon::testing::ServerConnection& conn, const std::string& request) {
        const std::string path = daemon::testing::request_path(request);
        std::string body;
        if (path.rfind("/api/health?nonce=", 0) == 0) {
          body = std::string("{\"proof\":\"") +
                 proof_hmac_hex(kToken, port.load(), path.substr(path.find('=') + 1)) + "\"}";
        } else if (flooding) {
          conn.flood("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n{\"residents\":[",
                     flooded);
          return;
        } else {
          body = R"({"residents":[],"inbox":{"unread":0,"total":0}})";
        }
        conn.write("HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
      });
  port = server.port();
  char tmpl[] = "/tmp/mossbank-flood-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string home = tmpl;
  std::ofstream(home + "/config.json")
      << "{\"port\":" << server.port() << ",\"token\":\"" << kToken << "\"}\n";

  const std::string off = to_js_json(error_result("Mossbank is off \u2014 open the app."));
  const std::string state =
      R"({"content":[{"type":"text","text":"0 residents: 0 working, 0 asking for you, 0 blocked, )"
      R"(0 done, 0 resting. Inbox: 0 unread."}],"structuredContent":{"residents":0,"working":0,)"
      R"("asking":0,"blocked":0,"done":0,"resting":0,"unread":0}})";
  auto status_call = [](int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"mossbank_village_status"}})";
  };
  auto answered = [](int id, const std::string& result) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
  };
  ServeBudget budget(kBudget);
  {
    Session s(make_daemon_client(home), &budget);
    std::string lines;
    for (int i = 0; i < 4; ++i) lines += status_call(i) + "\n";
    lines += "[" + status_call(4) + "," + status_call(5) + "," + status_call(6) + "," +
             status_call(7) + "]\n";
    s.send(lines);
    std::set<std::string> got;
    for (int i = 0; i < 5; ++i) got.insert(s.line());
    std::set<std::string> expected;
    std::string batch = "[";
    for (int i = 0; i < 4; ++i) {
      expected.insert(answered(i, off));
      batch += (i ? "," : "") + answered(4 + i, off);
    }
    expected.insert(batch + "]");
    EXPECT_EQ(got, expected);
    EXPECT_LE(budget.bytes().peak(), kBudget);
    EXPECT_LT(flooded.load(), 8 * kMaxResponseBytes / 4);

    flooding = false;
    s.send(status_call(8) + "\n");
    EXPECT_EQ(s.line(), answered(8, state));
    EXPECT_EQ(s.rest(), std::vector<std::string>{});
  }
  EXPECT_EQ(budget.bytes().held(), 0u);
  std::filesystem::remove_all(home);
}

TEST(Serve, AnswersStillComeAfterTheInputEnds) {
  auto gate = std::make_shared<Gate>();
  Session s(
      std::make_shared<FakeDaemon>([gate](const testing::DaemonCall& c) { return gate->call(c); }));
  s.send(send_call(1) + "\n" + send_call(2) + "\n");
  gate->wait_for([](const std::set<int>& f) { return f.size() == 2; });
  // A last line without its end is read only once the input has ended: its
  // answer shows that the loop has seen the end while both calls still run.
  s.send("{");
  s.close_input();
  EXPECT_EQ(s.line(), kParseError);
  gate->release_all();
  EXPECT_EQ(s.rest().size(), 2u);
}

TEST(MessageWriter, BrokenPipe) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(make_pipe(fds), 0);
  ::close(fds[0]);
  int broken = 0;
  MessageWriter writer(fds[1], [&] { ++broken; });
  writer.write_line(json("{}"));
  EXPECT_EQ(broken, 1);
  ::close(fds[1]);
}

}  // namespace
}  // namespace mossbank::mcp
