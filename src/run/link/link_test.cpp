/*
 * Tests run_link against a FakeDaemon: registration and its health proof, server-sent events read
 * through chunked and plain bodies, pause delays between attempts, the village-off marker, and how
 * a stop, a close or a failed handler ends the link. Recorder turns each LinkEvent the link hands
 * over into one line of text, under a mutex, so a test can wait for a count and compare the whole
 * list. Pauses replaces the link's pause setting: it records each requested delay and, past its
 * allowed count, sets the link's stop flag so the link returns. The fixture runs run_link on a
 * BoundedThread, and its destructor stops the link and joins it whether or not the test already
 * did.
 */
#include "run/link/link.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/test_threads.h"
#include "daemon/home.h"
#include "run/link/posts.h"
#include "run/link/sse.h"
#include "run/testing/test_daemon.h"

namespace mossbank::run {
namespace {

using base::testing::BoundedThread;
using std::chrono::milliseconds;
using testing::chunk;
using testing::FakeDaemon;
using testing::kChunkedHead;
using testing::ServerConnection;

using testing::kPatience;

// A mebibyte: a chunk a daemon may well write.
constexpr size_t kMaxChunk = 0x100000;

// What the link handed over, as text: "command <json>", "ready", "dropped",
// "oversized <head's size> <its start>".
class Recorder {
 public:
  // Returns ok so the link goes on after each event; FailedHandlingEndsTheLink swaps in a handler
  // that fails instead.
  Status handle(const LinkEvent& event) {
    std::string text;
    if (const auto* c = std::get_if<link_event::Command>(&event))
      text = "command " + to_js_json(c->value);
    else if (std::holds_alternative<link_event::Ready>(event))
      text = "ready";
    else if (const auto* o = std::get_if<link_event::Oversized>(&event))
      text = "oversized " + std::to_string(o->head.size()) + " " + o->head.substr(0, 32);
    else
      text = "dropped";
    {
      std::lock_guard lock(mutex_);
      events_.push_back(text);
    }
    // The notify comes after the lock is released, so a woken wait_events can take the mutex at
    // once.
    changed_.notify_all();
    return ok_status();
  }

  // Waits until `n` events arrived; all of them.
  std::vector<std::string> wait_events(size_t n) {
    std::unique_lock lock(mutex_);
    // After kPatience this returns whatever has arrived, even fewer than `n`, so a short list
    // fails the comparison instead of hanging the test.
    changed_.wait_for(lock, kPatience, [&] { return events_.size() >= n; });
    return events_;
  }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// The delays the link asked to wait, answered at once; the link ends at the
// pause after `pauses` of them.
class Pauses {
 public:
  explicit Pauses(size_t pauses) : pauses_(pauses) {}

  // With `pauses_` 0 the first pause stops the link and records nothing; with 2, two delays are
  // recorded and the third pause stops it.
  bool pause(LinkState& link, milliseconds delay) {
    std::lock_guard lock(mutex_);
    if (delays_.size() >= pauses_) {
      link.stop.store(true);
      return false;
    }
    delays_.push_back(delay.count());
    return true;
  }

  // `pause` as the link's pause setting.
  std::function<bool(milliseconds)> hook(LinkState& link) {
    // The lambda holds `this` and `link` by reference: the Pauses and the LinkState must outlive
    // the link's last pause.
    return [this, &link](milliseconds delay) { return pause(link, delay); };
  }

  std::vector<long> delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }

 private:
  std::mutex mutex_;
  size_t pauses_;
  std::vector<long> delays_;
};

class LinkTest : public ::testing::Test {
 protected:
  // The registration is fixed JSON, which RegistersAndOpensTheStreamWithExactHeads compares byte
  // for byte in the POST body.
  LinkTest() : run(80, 24, daemon.home, "run-1") {
    run.registration.exchange(JsonValue::parse(
        R"({"runId":"run-1","command":"agent","cwd":"/tmp","pid":1,"villageOwned":false})"));
    settings.handle = [this](const LinkEvent& e) { return recorder.handle(e); };
  }

  // Runs the link on a thread of its own until it returns.
  void start(std::function<bool(milliseconds)> pause = {}) {
    // An empty `pause` leaves the link's own pause, which waits on the run's waker;
    // StopEndsTheWaitBetweenAttempts depends on that.
    if (pause) settings.pause = std::move(pause);
    // `result` is written on the link thread and read only after finish has joined it.
    link_thread = BoundedThread(
        [this] { result = run_link(run.link, run.registration, run.waker, settings); });
  }

  // The link ends by itself where a test calls this; at the fixture's end
  // it has been told to stop.
  void finish() { EXPECT_TRUE(link_thread.join_within(kPatience)) << "the link did not end"; }

  // Stop first, then end the waker, so a link still waiting on a stream or on a pause returns and
  // the join can succeed.
  ~LinkTest() override {
    stop_link(run.link, run.waker);
    run.waker.end();
    finish();
  }

  FakeDaemon daemon;
  RunShared run;
  LinkSettings settings;
  Recorder recorder;
  BoundedThread link_thread;
  Status result;
};

// With Pauses(0) any ended attempt stops the link at once; the stream only sends its head and
// opens the gate, so the link stays parked on it.
TEST_F(LinkTest, RegistersAndOpensTheStreamWithExactHeads) {
  testing::Gate& opened = daemon.gate("opened");
  daemon.stream(1, [&](ServerConnection& c) {
    c.write(kChunkedHead);
    opened.open();
  });
  Pauses pauses(0);
  start(pauses.hook(run.link));
  // The stream opened; the link waits on it until the test ends it.
  ASSERT_TRUE(opened.wait_for(kPatience));
  ASSERT_EQ(daemon.requests("GET /api/runs/").size(), 1u);
  // While the stream is open, the live route points at the daemon's port.
  ASSERT_TRUE(run.link.copy_route().has_value());
  EXPECT_EQ(run.link.copy_route()->port, daemon.port());
  stop_link(run.link, run.waker);
  finish();

  const std::string port = std::to_string(daemon.port());
  auto registrations = daemon.requests("POST /api/runs ");
  ASSERT_EQ(registrations.size(), 1u);
  const std::string body =
      R"({"runId":"run-1","command":"agent","cwd":"/tmp","pid":1,"villageOwned":false})";
  EXPECT_EQ(registrations[0], "POST /api/runs HTTP/1.1\r\nhost: 127.0.0.1:" + port +
                                  "\r\nconnection: keep-alive\r\naccept: */*\r\n"
                                  "content-type: application/json\r\nx-mossbank-token: " +
                                  FakeDaemon::kToken + "\r\ncontent-length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(daemon.requests("GET /api/runs/")[0],
            "GET /api/runs/run-1/commands HTTP/1.1\r\nhost: 127.0.0.1:" + port +
                "\r\naccept: text/event-stream\r\nx-mossbank-token: " + FakeDaemon::kToken +
                "\r\n\r\n");
  // Proof first, then the registration, then the stream.
  EXPECT_EQ(daemon.requests("GET /api/health?nonce=").size(), 1u);
  // A stop at the stream: no Dropped, no route.
  EXPECT_EQ(recorder.events(), std::vector<std::string>{});
  // Once stopped, the live route is cleared.
  EXPECT_FALSE(run.link.copy_route().has_value());
  // The route the registration went to outlives the link.
  ASSERT_TRUE(registered_route(run.link).has_value());
  EXPECT_EQ(registered_route(run.link)->port, daemon.port());
  EXPECT_EQ(registered_route(run.link)->token, FakeDaemon::kToken);
  EXPECT_TRUE(result.ok()) << result.text;
}

// The expected list holds two commands, one ready and two drops; Pauses(1) gives two attempts,
// each ending in one Dropped, with one 500 ms pause between them.
TEST_F(LinkTest, EventsThroughChunks) {
  daemon.stream(1, [](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk(": keep-alive\n\n"));
    // One event split across two chunks and two writes, with an extension.
    c.write(chunk("event: comm"));
    // A raw chunk of size 4 with an extension carries "and\n", which completes "event: comm" into
    // "event: command\n".
    c.write("4;name=value\r\nand\n\r\n");
    c.write(chunk("data: {\"type\""));
    c.write(chunk(":\"a\"}\n\n"));
    // Data over several lines, a comment inside, no space after the colon.
    c.write(chunk("event: command\ndata:{\"type\":\ndata: \"b\"}\n: note\n\n"));
    // Data that is not JSON, and the "other" event on the next line, are handed over as nothing.
    c.write(chunk("event: command\ndata: not json\n\n"));
    c.write(chunk("event: other\ndata: {}\n\nevent: ready\ndata: {}\n\n"));
    // unknown-run ends the stream; what follows it in the same read is dropped.
    c.write(chunk("event: unknown-run\ndata: {}\n\nevent: command\ndata: {\"type\":\"late\"}\n\n"));
  });
  Pauses pauses(1);
  start(pauses.hook(run.link));
  finish();
  EXPECT_EQ(recorder.events(),
            (std::vector<std::string>{R"(command {"type":"a"})", "command {\"type\":\"b\"}",
                                      "ready", "dropped", "dropped"}));
  // The only pause recorded is the first, after the unknown-run.
  EXPECT_EQ(pauses.delays(), std::vector<long>{500});
}

// The first stream has no chunking and CRLF line ends, and ends when closed; the second hits "zz",
// which is not a hexadecimal size, so the "after" event is never handed over.
TEST_F(LinkTest, PlainBodyAndAChunkSizeThatIsNotHexadecimal) {
  daemon.stream(1, [](ServerConnection& c) {
    c.write("HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\n\r\n");
    c.write("event: command\r\ndata: {\"type\":\"x\"}\r\n\r\n");
    c.close();
  });
  daemon.stream(2, [](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk("event: command\ndata: {\"type\":\"y\"}\n\n") + "zz\r\n" +
            chunk("event: command\ndata: {\"type\":\"after\"}\n\n"));
  });
  Pauses pauses(2);
  start(pauses.hook(run.link));
  finish();
  EXPECT_EQ(recorder.events(),
            (std::vector<std::string>{R"(command {"type":"x"})", "dropped",
                                      R"(command {"type":"y"})", "dropped", "dropped"}));
}

// A single chunk of over 2 MiB, larger than kMaxChunk, must still be read and its events handed
// over in order.
TEST_F(LinkTest, AChunkOfAnySizeIsReadThrough) {
  // Two mebibytes in one chunk: comment lines, then the events.
  std::string big;
  while (big.size() < (2u << 20)) big += ": " + std::string(1000, 'c') + "\n";
  daemon.stream(1, [&](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk(big + "event: ready\n\nevent: command\ndata: {\"type\":\"x\"}\n\n"));
    c.write(chunk("event: unknown-run\n\n"));
  });
  Pauses pauses(1);
  start(pauses.hook(run.link));
  finish();
  EXPECT_EQ(recorder.events(),
            (std::vector<std::string>{"ready", R"(command {"type":"x"})", "dropped", "dropped"}));
}

// Eight mebibytes of a talk written in chunks of `piece` bytes (its lines
// cut across them), then a command that must come whole.
class BigCommand : public LinkTest {
 protected:
  // The 8 MiB talk is handed over as Oversized, its head cut to kEventHeadBytes, and the command
  // after it must still arrive whole on the same stream.
  void expect_stream_kept(size_t piece) {
    const std::string talk =
        "event: command\ndata: {\"type\":\"talk\",\"requestId\":\"big\",\"text\":\"" +
        std::string(8u << 20, 'x') + "\"}\n\n";
    daemon.stream(1, [&](ServerConnection& c) {
      c.write(kChunkedHead);
      c.write(chunk("event: ready\n\n"));
      for (size_t i = 0; i < talk.size(); i += piece) c.write(chunk(talk.substr(i, piece)));
      c.write(chunk("event: command\ndata: {\"type\":\"after\"}\n\n"));
      c.write(chunk("event: unknown-run\n\n"));
    });
    Pauses pauses(1);
    start(pauses.hook(run.link));
    finish();
    EXPECT_EQ(recorder.events(),
              (std::vector<std::string>{"ready",
                                        "oversized " + std::to_string(kEventHeadBytes) +
                                            " {\"type\":\"talk\",\"requestId\":\"big\"",
                                        R"(command {"type":"after"})", "dropped", "dropped"}));
    // The second POST follows the unknown-run; the oversized talk does not make the link register
    // again.
    EXPECT_EQ(daemon.requests("POST /api/runs ").size(), 2u);  // the unknown-run's, not the talk's
  }
};

// The talk, a little over 8,388,608 bytes, goes in pieces of 1,048,575 bytes, which makes nine
// chunks.
TEST_F(BigCommand, InChunksOfAMebibyteTheStreamIsKept) { expect_stream_kept(kMaxChunk - 1); }

// As a daemon writes a large event at once.
TEST_F(BigCommand, InOneChunkTheStreamIsKept) { expect_stream_kept(9u << 20); }

// Delays grow 500, 1000, 2000, 5000 and stay at 5000; an attempt carrying ready starts them over.
// In the second case attempts 1 and 2 fail (500, 1000), attempt 3 has ready (500), then 1000,
// 2000, 5000.
TEST_F(LinkTest, DelaysGrowAndStartOverAfterReady) {
  struct Case {
    const char* what;
    std::vector<int> ready_streams;  // which attempts carry `ready` (others: 404)
    std::vector<long> delays;
  };
  const std::vector<Case> cases = {
      {"failures in a row", {}, {500, 1000, 2000, 5000, 5000, 5000}},
      {"a stream with ready", {3}, {500, 1000, 500, 1000, 2000, 5000}},
      {"ready each time", {1, 2, 3}, {500, 500, 500, 1000, 2000, 5000}},
  };
  for (const Case& c : cases) {
    FakeDaemon d;
    RunShared r(80, 24, d.home, "run-1");
    for (int n : c.ready_streams)
      d.stream(n, [](ServerConnection& conn) {
        conn.write(kChunkedHead);
        conn.write(chunk("event: ready\ndata: {}\n\n"));
        conn.close();
      });
    // Allowing exactly the expected number of pauses stops the link at the pause after them, so
    // run_link returns on this thread.
    Pauses pauses(c.delays.size());
    LinkSettings s;
    s.handle = [](const LinkEvent&) { return ok_status(); };
    s.pause = pauses.hook(r.link);
    EXPECT_TRUE(run_link(r.link, r.registration, r.waker, s).ok()) << c.what;
    EXPECT_EQ(pauses.delays(), c.delays) << c.what;
  }
}

// A 500 answer to registration: three POSTs for Pauses(2), no stream request, and no registered
// route kept.
TEST_F(LinkTest, FailedRegistrationOpensNoStream) {
  daemon.set_registration_status(500);
  Pauses pauses(2);
  start(pauses.hook(run.link));
  finish();
  EXPECT_EQ(daemon.requests("POST /api/runs ").size(), 3u);
  EXPECT_EQ(daemon.requests("GET /api/runs/").size(), 0u);
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"dropped", "dropped", "dropped"}));
  EXPECT_FALSE(registered_route(run.link).has_value());
}

// A config.json with another token makes the health proof fail, so nothing is posted and no route
// is set by the first pause.
TEST_F(LinkTest, NoProofNoRoute) {
  daemon.write_file("config.json", "{\"port\": " + std::to_string(daemon.port()) +
                                       ", \"token\": \"another-token-of-32-characters!!\"}");
  std::vector<bool> routes;
  start([&](milliseconds) {
    routes.push_back(run.link.copy_route().has_value());
    run.link.stop.store(true);
    return false;
  });
  finish();
  EXPECT_EQ(daemon.requests("POST ").size(), 0u);
  EXPECT_EQ(routes, std::vector<bool>{false});
}

// Unknown-run on both streams means no ready, so delays grow to 1000 instead of starting over.
TEST_F(LinkTest, UnknownRunRegistersAgain) {
  for (int n : {1, 2})
    daemon.stream(n, [](ServerConnection& c) {
      c.write(kChunkedHead);
      c.write(chunk("event: unknown-run\ndata: {}\n\n"));
    });
  Pauses pauses(2);
  start(pauses.hook(run.link));
  finish();
  EXPECT_EQ(daemon.requests("POST /api/runs ").size(), 3u);
  EXPECT_EQ(pauses.delays(), (std::vector<long>{500, 1000}));
}

// The stream sends its head and then nothing, so the 100 ms read time-out ends the attempt with a
// Dropped.
TEST_F(LinkTest, ReadTimeOutEndsTheStream) {
  settings.read_timeout = milliseconds(100);
  daemon.stream(1, [](ServerConnection& c) { c.write(kChunkedHead); });
  Pauses pauses(1);
  start(pauses.hook(run.link));
  finish();
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"dropped", "dropped"}));
}

// start() without a pause: the link uses settings.delays and waits on the waker for an hour.
TEST_F(LinkTest, StopEndsTheWaitBetweenAttempts) {
  // Real waits on the run's waker, an hour each: only the stop can end them.
  settings.delays = {std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1),
                     std::chrono::hours(1)};
  start();
  // The first Dropped shows the link is now waiting between attempts.
  recorder.wait_events(1);
  stop_link(run.link, run.waker);
  finish();
  EXPECT_EQ(recorder.events(), std::vector<std::string>{"dropped"});
}

// A stop while a stream is open hands over no Dropped, and the command stream's socket slot is
// emptied.
TEST_F(LinkTest, RunEndingShutsAnOpenStream) {
  daemon.stream(1, [](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk("event: ready\ndata: {}\n\n"));
  });
  start();
  recorder.wait_events(1);
  stop_link(run.link, run.waker);
  finish();
  EXPECT_EQ(recorder.events(), std::vector<std::string>{"ready"});
  MutexLock lock(run.link.stream_mutex);
  EXPECT_FALSE(run.link.command_stream_fd);
}

// A refused report_run (401) shuts the open stream: one Dropped, then a second health proof and
// stream 2 with its ready, after a single 500 ms pause.
TEST_F(LinkTest, RefusedPostShutsTheStreamAndTheLinkProvesAgain) {
  daemon.stream(1, [](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk("event: ready\ndata: {}\n\n"));
  });
  daemon.stream(2, [](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk("event: ready\ndata: {}\n\n"));
  });
  Pauses pauses(5);
  start(pauses.hook(run.link));
  recorder.wait_events(1);
  daemon.set_post_status(401);
  EXPECT_FALSE(report_run(run.link, "/activity", JsonValue::object()));
  auto events = recorder.wait_events(3);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "dropped", "ready"}));
  EXPECT_EQ(daemon.requests("GET /api/health?nonce=").size(), 2u);
  EXPECT_EQ(pauses.delays(), std::vector<long>{500});
}

// A tray marker stops a village-owned run with a stop command; any other marker, or a run not
// village-owned, gets two Dropped. No case sends a request at all.
TEST_F(LinkTest, VillageOff) {
  struct Case {
    const char* what;
    const char* marker;
    bool village_owned;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"tray stops a village-owned run", R"({"by":"tray"})", true, {R"(command {"type":"stop"})"}},
      {"tray leaves another run unlinked", R"({"by":"tray"})", false, {"dropped", "dropped"}},
      {"off otherwise", R"({"by":"cli"})", true, {"dropped", "dropped"}},
      {"a marker that is not JSON", "off", true, {"dropped", "dropped"}},
  };
  for (const Case& c : cases) {
    FakeDaemon d;
    RunShared r(80, 24, d.home, "run-1");
    r.registration.update([&](JsonValue& reg) { reg["villageOwned"] = c.village_owned; });
    d.write_file("village-off", c.marker);
    Recorder events;
    Pauses pauses(1);
    LinkSettings s;
    s.handle = [&](const LinkEvent& e) { return events.handle(e); };
    s.pause = pauses.hook(r.link);
    EXPECT_TRUE(run_link(r.link, r.registration, r.waker, s).ok());
    EXPECT_EQ(events.events(), c.events) << c.what;
    EXPECT_EQ(d.requests("").size(), 0u) << c.what;
  }
}

TEST_F(LinkTest, AMarkerThatIsNoSmallRegularFileIsNoTrayStop) {
  // Read as it stands, each would hold the link or stop the run: a FIFO
  // waits for a writer, and the long marker says "tray" once read whole.
  const std::string tray = R"({"by":"tray"})";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"a tray marker past the limit",
       [&](const std::string& path) {
         // The marker is kHomeFileLimit + 1 bytes, just over the limit.
         std::ofstream(path) << tray << std::string(kHomeFileLimit + 1 - tray.size(), ' ');
       }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    FakeDaemon d;
    RunShared r(80, 24, d.home, "run-1");
    r.registration.update([&](JsonValue& reg) { reg["villageOwned"] = true; });
    c.make(d.home + "/village-off");
    Recorder events;
    Pauses pauses(1);
    LinkSettings s;
    s.handle = [&](const LinkEvent& e) { return events.handle(e); };
    s.pause = pauses.hook(r.link);
    BoundedThread link([&] { EXPECT_TRUE(run_link(r.link, r.registration, r.waker, s).ok()); });
    ASSERT_TRUE(link.join_within(kPatience)) << c.what;
    EXPECT_EQ(events.events(), (std::vector<std::string>{"dropped", "dropped"})) << c.what;
  }
}

// The marker is written mid-stream and is not a tray marker; only a village-owned run gets a stop
// command, the resize is never handed over, and one Dropped ends each run.
TEST_F(LinkTest, SwitchedOffWhileStreamingOnlyStopsAVillageOwnedRun) {
  for (bool owned : {true, false}) {
    FakeDaemon d;
    RunShared r(80, 24, d.home, "run-1");
    r.registration.update([&](JsonValue& reg) { reg["villageOwned"] = owned; });
    testing::Gate& off = d.gate("off");
    d.stream(1, [&](ServerConnection& c) {
      c.write(kChunkedHead);
      c.write(chunk("event: ready\n\n"));
      off.wait();
      c.write(
          chunk("event: command\ndata: {\"type\":\"resize\",\"cols\":90,\"rows\":30}\n\n"
                "event: command\ndata: {\"type\":\"stop\"}\n\n"
                "event: unknown-run\n\n"));
    });
    Recorder events;
    Pauses pauses(0);
    LinkSettings s;
    s.handle = [&](const LinkEvent& e) { return events.handle(e); };
    s.pause = pauses.hook(r.link);
    BoundedThread t([&] { EXPECT_TRUE(run_link(r.link, r.registration, r.waker, s).ok()); });
    events.wait_events(1);
    d.write_file("village-off", "{}");
    off.open();
    // If the link kept going, stop it here so the next loop case can start.
    if (!t.join_within(kPatience)) {
      ADD_FAILURE() << "the link went on after the village went off";
      stop_link(r.link, r.waker);
      r.waker.end();
      EXPECT_TRUE(t.join_within(kPatience));
    }
    std::vector<std::string> want = {"ready"};
    if (owned) want.push_back(R"(command {"type":"stop"})");
    want.push_back("dropped");
    EXPECT_EQ(events.events(), want) << "village-owned " << owned;
  }
}

// With `closed` set, the stop command after it is not handed over and the unknown-run does not
// lead to a second POST.
TEST_F(LinkTest, ClosedLinkHandsNoCommandOverAndDoesNotRegister) {
  testing::Gate& close = daemon.gate("close");
  daemon.stream(1, [&](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk("event: ready\n\n"));
    close.wait();
    c.write(chunk("event: command\ndata: {\"type\":\"stop\"}\n\nevent: unknown-run\n\n"));
  });
  Pauses pauses(1);
  start(pauses.hook(run.link));
  recorder.wait_events(1);
  run.link.closed.store(true);
  close.open();
  finish();
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"ready", "dropped", "dropped"}));
  EXPECT_EQ(daemon.requests("POST /api/runs ").size(), 1u);
}

// The handler's failure is what run_link returns, code and text, and the live route is cleared.
TEST_F(LinkTest, FailedHandlingEndsTheLink) {
  daemon.stream(1, [](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk("event: command\ndata: {\"type\":\"stop\"}\n\nevent: ready\n\n"));
  });
  settings.handle = [](const LinkEvent&) { return failure(EAGAIN, "failed to spawn thread"); };
  start();
  finish();
  EXPECT_EQ(result.code, EAGAIN);
  EXPECT_EQ(result.text, "failed to spawn thread");
  EXPECT_FALSE(run.link.copy_route().has_value());
}

// The pause changes the registration before the second attempt; the second POST shows the new
// field appended, so each attempt copies the registration afresh.
TEST_F(LinkTest, RegistrationIsCopiedAtEachAttempt) {
  daemon.stream(1, [](ServerConnection& c) {
    c.write(kChunkedHead);
    c.write(chunk("event: unknown-run\n\n"));
  });
  Pauses pauses(1);
  start([&](milliseconds d) {
    run.registration.update([](JsonValue& reg) { reg["nativeSessionId"] = "abc"; });
    return pauses.pause(run.link, d);
  });
  finish();
  auto registrations = daemon.requests("POST /api/runs ");
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(testing::request_body(registrations[1]),
            R"({"runId":"run-1","command":"agent","cwd":"/tmp","pid":1,"villageOwned":false,)"
            R"("nativeSessionId":"abc"})");
}

}  // namespace
}  // namespace mossbank::run
