/*
 * Exercises the run's output stream against a local StreamServer, which records each request's
 * head and body and answers each stream as a chooser, given the stream's index, says. The wire
 * tests call the framing, head, carry-on and retry-delay helpers directly. The other tests build a
 * StreamRun, whose link is routed and registered to the server's port and token, then drive
 * watching, publishing, retiring and finishing, and check the frames the server decoded from each
 * body. Publisher fields are read and written only under run->stream.mutex, as the run's jobs do.
 */
#include "run/link/output_stream.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/test_threads.h"
#include "run/core/run_shared.h"
#include "run/testing/test_files.h"
#include "run/testing/test_stream_server.h"
#include "run/testing/test_waits.h"

namespace mossbank::run {
namespace {

using namespace std::chrono_literals;
using base::testing::BoundedThread;
using testing::decode_frames;
using testing::frame_number;
using testing::ReceivedStream;
using testing::StreamAnswer;
using testing::StreamServer;

constexpr char kToken[] = "token-1";
constexpr char kRunId[] = "run-0001";

// An hour-long retire keeps streams from retiring during a test unless it calls retire_stream, and
// 1 ms retries make failed opens come back at once; tests that need a retry to stay pending swap
// in hour-long ones.
StreamTimings quick_timings() {
  StreamTimings t;
  t.retire = 1h;  // retired by hand where a test wants it
  t.retries = {1ms, 1ms, 1ms, 1ms, 1ms};
  return t;
}

// A run whose link has proven the stand-in daemon.
class StreamRun {
 public:
  // Both the route and the registered route name the server's port and token; the no-route case
  // below clears only the route and then gets no stream.
  explicit StreamRun(StreamServer::Chooser choose = {}, StreamTimings timings = quick_timings())
      : server(std::move(choose)) {
    run = std::make_shared<RunShared>(80, 24, home.path(), kRunId);
    run->stream.streams.timings = timings;
    run->link.set_route(Route{server.port(), kToken});
    MutexLock lock(run->link.route_mutex);
    run->link.registered = Route{server.port(), kToken};
  }
  // The order matters: finishing closes the publisher so no stream opens, ending the waker cuts
  // short any job still waiting its delay (some tests leave hour-long retries), and only then can
  // join_all return.
  ~StreamRun() {
    finish_output_stream(run->stream, 10s);
    run->waker.end();
    run->jobs.join_all();
  }

  // request_stream_open must be called under the publisher lock, so the lock is held across both
  // steps.
  void watch() {
    MutexLock lock(run->stream.mutex);
    run->stream.publisher.enabled = true;
    request_stream_open(run->stream);
  }

  // The published count grows by the bytes before the frame goes out, so a later stream's 'H'
  // counts everything published, dropped output included: after "before" with no stream, the next
  // head reads 6.
  void publish(std::string_view bytes) {
    MutexLock lock(run->stream.mutex);
    run->stream.publisher.published += bytes.size();
    publish_frame(run->stream, data_frame(bytes));
  }

  // Until a failed open has left its retry waiting.
  void wait_retry_pending() {
    ASSERT_TRUE(publisher_shows([](const Publisher& p) { return p.retry_pending; }))
        << "no retry was left waiting";
  }

  // Until a stream is the publisher's subscriber.
  void wait_subscribed() {
    ASSERT_TRUE(publisher_shows([](const Publisher& p) { return p.subscriber != nullptr; }))
        << "no stream was attached";
  }

  // Whether the publisher comes to show `done` within the tests' patience.
  bool publisher_shows(const std::function<bool(const Publisher&)>& done) {
    // Takes the lock only for each check, so the run's jobs can take it between polls; gives up
    // after testing::kPatience.
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    for (;; std::this_thread::yield()) {
      {
        MutexLock lock(run->stream.mutex);
        if (done(run->stream.publisher)) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  std::shared_ptr<OutputStream> attached() {
    MutexLock lock(run->stream.mutex);
    return attached_locked();
  }
  // Null when there is no subscriber or it is not an OutputStream.
  std::shared_ptr<OutputStream> attached_locked() REQUIRES(run->stream.mutex) {
    return std::dynamic_pointer_cast<OutputStream>(run->stream.publisher.subscriber);
  }

  // Until stream `n` (0-based) has its head frame: it is then attached.
  void wait_attached(size_t n) {
    // A body of at least 13 bytes is taken as holding stream n's head frame.
    auto got =
        server.wait_for([&](const auto& s) { return s.size() > n && s[n].body.size() >= 13; });
    ASSERT_GT(got.size(), n);
    ASSERT_GE(got[n].body.size(), 13u) << "stream " << n << " never got its head";
  }

  testing::ScratchDir home;
  StreamServer server;
  std::shared_ptr<RunShared> run;
};

// Joins the bodies of the 'D' frames only, skipping heads and size frames, so the streams' data
// can be compared with what was published.
std::string data_of(const std::vector<Frame>& frames) {
  std::string out;
  for (const Frame& f : frames)
    if (f.kind == 'D') out += f.body;
  return out;
}

// Covers a single hex digit, the 15 to 16 boundary and a five-digit length; the "before" prefix
// shows that append_chunk appends and keeps what was there.
TEST(OutputStreamWire, ChunksCarryTheirLengthInLowerCaseHex) {
  const struct {
    size_t length;
    std::string size;
  } cases[] = {{1, "1"}, {15, "f"}, {16, "10"}, {300, "12c"}, {65541, "10005"}};
  for (const auto& c : cases) {
    const std::string bytes(c.length, 'x');
    std::string out = "before";
    append_chunk(out, bytes);
    EXPECT_EQ(out, "before" + c.size + "\r\n" + bytes + "\r\n") << c.length;
  }
}

// A token byte outside ASCII goes into the head unchanged, while CR LF in the token makes it no
// header value and gives none; the head always offers carry-on 1.
TEST(OutputStreamWire, RequestHeadByteForByte) {
  EXPECT_EQ(output_stream_head("abc-1", 4242, "t\xc3\xa9"),
            "POST /api/runs/abc-1/output HTTP/1.1\r\nhost: 127.0.0.1:4242\r\n"
            "content-type: application/octet-stream\r\nx-mossbank-token: t\xe9\r\n"
            "x-mossbank-carry-on: 1\r\ntransfer-encoding: chunked\r\nconnection: close\r\n\r\n");
  EXPECT_EQ(output_stream_head("abc-1", 1, "bad\r\nx: y"), std::nullopt);
}

// Exactly one space between two runs of digits, at most 15 for the offset and 9 for the count,
// with no sign, tab or space around them.
TEST(OutputStreamWire, CarryOnValues) {
  const struct {
    const char* text;
    std::optional<CarryOn> value;
  } cases[] = {
      {"12 3", CarryOn{12, 3}},
      {"0 0", CarryOn{0, 0}},
      {"123456789012345 123456789", CarryOn{123456789012345, 123456789}},
      {"1234567890123456 1", std::nullopt},  // 16 digits
      {"1 1234567890", std::nullopt},        // 10 digits
      {"12", std::nullopt},
      {"12  3", std::nullopt},
      {"12 3 ", std::nullopt},
      {" 12 3", std::nullopt},
      {"12\t3", std::nullopt},
      {"-1 3", std::nullopt},
      {"1a 3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_carry_on(c.text), c.value) << '"' << c.text << '"';
}

// With default timings the delay doubles from 250 ms to 2000 ms, then stays at 5000 ms for count 4
// and any count after, 1000 included.
TEST(OutputStreamWire, RetryDelaysGrowThenStay) {
  const StreamTimings timings;
  const std::pair<uint32_t, int64_t> cases[] = {{0, 250},  {1, 500},  {2, 1000},   {3, 2000},
                                                {4, 5000}, {5, 5000}, {1000, 5000}};
  for (auto [count, ms] : cases) EXPECT_EQ(retry_delay(timings, count).count(), ms) << count;
}

// Waits for the stream's end callback (or sees it ended already); false,
// with a failure, when it never comes.
bool wait_ended(OutputStream& stream) {
  // The callback holds the promise through a shared_ptr, so a late callback after a timed-out wait
  // still finds it alive; when on_end refuses, the stream has ended and ended_by_run gives the
  // same answer.
  auto ended = std::make_shared<std::promise<bool>>();
  auto result = ended->get_future();
  if (!stream.on_end([ended](bool by_run) { ended->set_value(by_run); }))
    return stream.ended_by_run();
  if (result.wait_for(testing::kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the stream did not end";
    return false;
  }
  return result.get();
}

// Without data, closing the channel leaves a body of just the last chunk; with 300 bytes, one
// chunk sized "12c" precedes it.
TEST(OutputStreamOpen, BodyIsChunkedAndEndsWithTheLastChunk) {
  const std::string piece(300, 'p');
  for (bool with_chunk : {false, true}) {
    StreamRun r;
    auto stream = open_output_stream(r.run->link, r.run->jobs, r.run->stream.streams);
    ASSERT_TRUE(stream);
    if (with_chunk) stream->send(piece);
    stream->close_channel();
    EXPECT_TRUE(wait_ended(*stream)) << "the body ended by the run";
    const auto got = r.server.streams();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].head, *output_stream_head(kRunId, r.server.port(), kToken));
    EXPECT_EQ(got[0].raw_body, with_chunk ? "12c\r\n" + piece + "\r\n0\r\n\r\n" : "0\r\n\r\n");
    // Joining the jobs makes sure the writer has finished before its queue is checked for
    // emptiness.
    r.run->jobs.join_all();  // the writer is done
    EXPECT_EQ(stream->queued_bytes(), 0u);
  }
}

// The header name matches whatever its case and spaces around the value are dropped; a malformed
// value still opens the stream, only without a carry-on.
TEST(OutputStreamOpen, CarryOnComesFromTheAnswer) {
  const struct {
    const char* header;
    std::optional<CarryOn> value;
  } cases[] = {
      {"X-Mossbank-Carry-On: 12 3\r\n", CarryOn{12, 3}},
      {"x-mossbank-carry-on:  7 0 \r\n", CarryOn{7, 0}},
      {"x-mossbank-carry-on: 12\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    StreamRun r([&](size_t) { return StreamAnswer{200, c.header}; });
    auto stream = open_output_stream(r.run->link, r.run->jobs, r.run->stream.streams);
    ASSERT_TRUE(stream) << c.header;
    EXPECT_EQ(stream->carry_on(), c.value) << c.header;
  }
}

// Only the refusal reaches the server, where a 404 answer means no stream; the closed link, the
// missing route and a "village-off" file in home each stop the open before any request.
TEST(OutputStreamOpen, NoStreamWithoutAProvenDaemonOrAfterARefusal) {
  enum class Setting { refused, link_closed, no_route, village_off };
  for (Setting setting :
       {Setting::refused, Setting::link_closed, Setting::no_route, Setting::village_off}) {
    StreamRun r([](size_t) { return StreamAnswer{404}; });
    if (setting == Setting::link_closed) r.run->link.closed = true;
    if (setting == Setting::no_route) r.run->link.set_route(std::nullopt);
    if (setting == Setting::village_off) testing::write_file(r.home / "village-off", "{}");
    EXPECT_FALSE(open_output_stream(r.run->link, r.run->jobs, r.run->stream.streams));
    EXPECT_EQ(r.server.streams().size(), setting == Setting::refused ? 1u : 0u);
  }
}

// With 14 published and a backlog of "ab" and "cd" starting at 10, the head reads 10 and the
// backlog follows; without a backlog the head reads 14. The 120 by 40 size goes out only when the
// carry-on offset equals the head's count ("10 3", "14 2"), and size_frames then takes the
// daemon's count, else 0.
TEST(OutputStreamAttach, HeadBacklogThenTheCarriedSize) {
  const Frame head10 = head_frame(10), ab = data_frame("ab"), cd = data_frame("cd");
  const Frame size = size_frame(120, 40);
  const struct {
    const char* carry_on;  // the daemon's header value, "" for none
    bool backlog;
    std::vector<Frame> frames;
    uint32_t size_frames;
  } cases[] = {
      {"10 3", true, {head10, ab, cd, size}, 3}, {"9 3", true, {head10, ab, cd}, 0},
      {"", true, {head10, ab, cd}, 0},           {"14 2", false, {head_frame(14), size}, 2},
      {"10 2", false, {head_frame(14)}, 0},
  };
  for (const auto& c : cases) {
    const std::string header =
        *c.carry_on ? std::string("x-mossbank-carry-on: ") + c.carry_on + "\r\n" : "";
    StreamRun r([&](size_t) { return StreamAnswer{200, header}; });
    {
      MutexLock lock(r.run->stream.mutex);
      Publisher& p = r.run->stream.publisher;
      p.published = 14;
      if (c.backlog) {
        p.backlog = std::vector<Frame>{ab, cd};
        p.backlog_size = 4;
        p.backlog_start = 10;
      }
      p.last_size = {{120, 40}};
    }
    r.watch();
    r.wait_attached(0);
    uint32_t size_frames = 0;
    {
      MutexLock lock(r.run->stream.mutex);
      size_frames = r.run->stream.publisher.size_frames;
      EXPECT_FALSE(r.run->stream.publisher.backlog);
      EXPECT_FALSE(r.run->stream.publisher.last_size);
    }
    // Finishing here ends the body, so the server's record is complete before it is read.
    finish_output_stream(r.run->stream, 10s);
    const auto got = r.server.streams();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].complete);
    const std::vector<Frame> frames = decode_frames(got[0].body);
    ASSERT_EQ(frames.size(), c.frames.size()) << c.carry_on;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].kind, c.frames[i].kind) << c.carry_on << " frame " << i;
      EXPECT_EQ(frames[i].body, c.frames[i].body) << c.carry_on << " frame " << i;
    }
    EXPECT_EQ(size_frames, c.size_frames) << c.carry_on;
  }
}

// Output published at full pace while streams are retired one after the
// other: each stream's head says where it starts, and the data frames of
// all of them, in order, are the output exactly once.
TEST(OutputStreamRetire, LosesAndRepeatsNothing) {
  constexpr size_t kRetires = 12;
  StreamRun r;
  r.watch();
  r.wait_attached(0);

  // Each piece carries its index and a length varying with i % 97, so a lost, repeated or
  // reordered piece changes the joined text; at least 200 pieces go out and the loop stops at
  // kMost bytes even if never told to.
  std::atomic<bool> stop{false};
  std::string published;
  // Below the backlog's and the queue's limit in all, so that nothing may be
  // dropped whatever the pace of the daemon; paced so that it spans the
  // retires.
  constexpr size_t kMost = 6u << 20;
  std::thread publisher([&] {
    for (size_t i = 0; !stop.load() || i < 200; ++i) {
      const std::string piece = "piece " + std::to_string(i) + std::string(i % 97, '.') + ";";
      if (published.size() + piece.size() > kMost) break;
      published += piece;
      r.publish(piece);
      if (i % 64 == 0) std::this_thread::sleep_for(20us);
    }
  });
  // If an assertion returns early, this stops and joins the publisher thread before the string and
  // run it uses go away, and before a joinable std::thread is destroyed.
  struct Stop {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Stop() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } stop_publisher{stop, publisher};
  // Each retire happens under the publisher lock with the current generation and leaves no
  // subscriber at once; the next stream is opened by the jobs, and the loop waits for its head
  // before retiring it.
  for (size_t n = 0; n < kRetires; ++n) {
    r.wait_attached(n);
    MutexLock lock(r.run->stream.mutex);
    auto stream = std::dynamic_pointer_cast<OutputStream>(r.run->stream.publisher.subscriber);
    ASSERT_TRUE(stream) << "stream " << n << " is not attached";
    retire_stream(r.run->stream, r.run->stream.publisher.generation, stream);
    EXPECT_FALSE(r.run->stream.publisher.subscriber);
  }
  r.wait_attached(kRetires);
  stop = true;
  publisher.join();

  const size_t total = published.size();
  // Waits until the data received on all streams adds up to what was published, so finishing does
  // not decide what was still in flight.
  r.server.wait_for([&](const auto& streams) {
    size_t data = 0;
    for (const auto& s : streams) data += data_of(decode_frames(s.body)).size();
    return data >= total;
  });
  finish_output_stream(r.run->stream, 10s);
  const auto streams = r.server.streams();
  ASSERT_EQ(streams.size(), kRetires + 1);
  std::string carried;
  for (size_t n = 0; n < streams.size(); ++n) {
    EXPECT_TRUE(streams[n].complete) << n;
    const std::vector<Frame> frames = decode_frames(streams[n].body);
    ASSERT_FALSE(frames.empty()) << n;
    EXPECT_EQ(frames[0].kind, 'H') << n;
    // Each head's first 8 bytes hold the published count it starts at, which must equal the data
    // carried by the streams before it.
    EXPECT_EQ(frame_number(frames[0].body, 0, 8), carried.size())
        << "stream " << n << " starts where the last ended";
    carried += data_of(frames);
  }
  EXPECT_EQ(carried.size(), total);
  EXPECT_TRUE(carried == published) << "the streams' data differs from the output";
}

TEST(OutputStreamRetire, StreamsRetireOnTheirInterval) {
  StreamTimings timings = quick_timings();
  // With no output published, each of the first three streams carries only its head frame before
  // it is retired.
  timings.retire = 0ms;  // every stream retires as soon as it is attached
  StreamRun r({}, timings);
  r.watch();
  r.wait_attached(3);  // three retired, a fourth attached
  const auto streams = r.server.streams();
  for (size_t n = 0; n < 3; ++n) EXPECT_TRUE(decode_frames(streams[n].body).size() == 1) << n;
}

// The first three opens are refused and the fourth attaches; "before" had no stream or backlog, so
// it is lost, yet it counts toward the fourth head's 6.
TEST(OutputStreamRetry, FailedOpensAreRetriedThenAttach) {
  StreamRun r([](size_t n) { return StreamAnswer{n < 3 ? 404 : 200}; });
  r.publish("before");  // no stream and no backlog: dropped
  r.watch();
  r.wait_attached(3);
  MutexLock lock(r.run->stream.mutex);
  // The retry count keeps its value after the open that attached, while no retry is left pending.
  EXPECT_EQ(r.run->stream.publisher.retry_count, 3u);
  EXPECT_FALSE(r.run->stream.publisher.retry_pending);
  const auto streams = r.server.streams();
  EXPECT_EQ(frame_number(decode_frames(streams[3].body)[0].body, 0, 8), 6u);
}

// The server ends stream 0 once "one" has arrived; a new stream opens with no call from the test,
// starting at 3 and carrying only "two".
TEST(OutputStreamRetry, AStreamTheDaemonEndsIsOpenedAgain) {
  StreamRun r;
  r.watch();
  r.wait_attached(0);
  r.publish("one");
  r.server.wait_for([](const auto& s) { return s[0].body.find("one") != std::string::npos; });
  r.server.end_stream(0);
  r.wait_attached(1);
  r.publish("two");
  finish_output_stream(r.run->stream, 10s);
  const auto streams = r.server.streams();
  const std::vector<Frame> frames = decode_frames(streams[1].body);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frame_number(frames[0].body, 0, 8), 3u);
  EXPECT_EQ(frames[1].body, "two");
}

TEST(OutputStreamRetry, ARetryLeftByAnEndedWatchHoldsNothingBack) {
  StreamTimings timings = quick_timings();
  // Only the first retry waits an hour; the ones after it take 1 ms.
  timings.retries = {1h, 1ms, 1ms, 1ms, 1ms};
  StreamRun r([](size_t) { return StreamAnswer{404}; }, timings);
  r.watch();
  r.wait_retry_pending();
  {
    MutexLock lock(r.run->stream.mutex);
    r.run->stream.publisher.enabled = false;  // what the end of a watch does
    ++r.run->stream.publisher.generation;
  }
  // The next watch fails too, and its retries go on despite the hour-long one.
  r.watch();
  // At least four requests come only when the second watch's failures are retried without waiting
  // behind the first watch's pending hour.
  const auto streams = r.server.wait_for([](const auto& s) { return s.size() >= 4; });
  EXPECT_GE(streams.size(), 4u);
}

TEST(OutputStreamLimit, ADaemonThatFallsBehindIsCutAndRetried) {
  StreamTimings timings = quick_timings();
  timings.retries = {1h, 1h, 1h, 1h, 1h};
  // Hour-long retries keep the retry pending after the cut, so its count can be read.
  StreamRun r([](size_t) { return StreamAnswer{200, "", false}; }, timings);
  r.watch();
  ASSERT_NO_FATAL_FAILURE(r.wait_subscribed());
  const std::string piece(65536, 'x');
  bool cut = false;
  // 64 KiB pieces go out, for at most 512 MiB, until the stream is no longer the subscriber, which
  // is the cut.
  for (size_t sent = 0; !cut && sent < (512u << 20); sent += piece.size()) {
    r.publish(piece);
    MutexLock lock(r.run->stream.mutex);
    cut = !r.run->stream.publisher.subscriber;
  }
  ASSERT_TRUE(cut);
  MutexLock lock(r.run->stream.mutex);
  EXPECT_TRUE(r.run->stream.publisher.retry_pending);
  EXPECT_EQ(r.run->stream.publisher.retry_count, 1u);
}

TEST(OutputStreamFinish, QueuedOutputReachesTheDaemonBeforeTheEnd) {
  StreamRun r;
  r.watch();
  r.wait_attached(0);
  std::string all;
  // 64 pieces of 64 KiB, 4 MiB in all, are queued before finishing, with a 60 s bound to take
  // them.
  for (int i = 0; i < 64; ++i) {
    const std::string piece(65536, static_cast<char>('a' + i % 26));
    all += piece;
    r.publish(piece);
  }
  finish_output_stream(r.run->stream, 60s);
  const auto streams = r.server.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].complete);
  EXPECT_TRUE(data_of(decode_frames(streams[0].body)) == all);
  MutexLock lock(r.run->stream.mutex);
  EXPECT_TRUE(r.run->stream.publisher.closed);
  EXPECT_FALSE(r.run->stream.publisher.subscriber);
}

// The run ends while a retired stream's successor is still opening: what
// was published since goes on a last stream, after its head, though the
// stopped link has let go of its route.
TEST(OutputStreamFinish, OutputWaitingForTheNextStreamGoesOnALastOne) {
  // Stream 1 gets status 0, so it never answers and the output published after the retire stays
  // waiting.
  StreamRun r([](size_t n) { return StreamAnswer{n == 1 ? 0 : 200}; });
  r.watch();
  r.wait_attached(0);
  r.publish("before");
  {
    MutexLock lock(r.run->stream.mutex);
    retire_stream(r.run->stream, r.run->stream.publisher.generation, r.attached_locked());
  }
  r.publish("after");
  r.server.wait_for([](const auto& s) { return s.size() >= 2; });  // the next one hangs
  // With the route gone, the last stream still opens.
  r.run->link.set_route(std::nullopt);  // as the link does when it stops
  finish_output_stream(r.run->stream, 10s);
  const auto streams = r.server.streams();
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(data_of(decode_frames(streams[0].body)), "before");
  const std::vector<Frame> last = decode_frames(streams[2].body);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].kind, 'H');
  // The last stream starts at 6, after "before", and carries "after" alone.
  EXPECT_EQ(frame_number(last[0].body, 0, 8), 6u);
  EXPECT_EQ(last[1].body, "after");
  EXPECT_TRUE(streams[2].complete);
}

// Neither a daemon that never answers the head nor one that never answers
// the body holds the end up: the run's jobs can be joined after it.
TEST(OutputStreamFinish, IsBoundedWhenTheDaemonDoesNotAnswer) {
  // Status 0 never answers the head; the second answer accepts the head but, as the test's comment
  // says, never answers the body.
  for (StreamAnswer answer : {StreamAnswer{0}, StreamAnswer{200, "", true, false}}) {
    SCOPED_TRACE(answer.status);
    StreamRun r([&](size_t) { return answer; });
    r.watch();
    r.server.wait_for([](const auto& s) { return !s.empty(); });
    if (answer.status == 200) {
      ASSERT_NO_FATAL_FAILURE(r.wait_subscribed());
      r.publish("last words");
    }
    // A 20 ms bound plus ending the waker and joining must all finish within testing::kPatience.
    BoundedThread end([&] {
      finish_output_stream(r.run->stream, 20ms);
      r.run->waker.end();
      r.run->jobs.join_all();
    });
    ASSERT_TRUE(end.join_within(testing::kPatience));
    MutexLock lock(r.run->stream.mutex);
    EXPECT_TRUE(r.run->stream.publisher.closed);
    EXPECT_FALSE(r.run->stream.publisher.subscriber);
  }
}

TEST(OutputStreamFinish, TheRunsEndCutsTheWaits) {
  StreamTimings timings = quick_timings();
  timings.retries = {1h, 1h, 1h, 1h, 1h};
  // After the 404, the retry job waits its hour on the waker, and ending the waker is what lets
  // the join return.
  StreamRun r([](size_t) { return StreamAnswer{404}; }, timings);
  r.watch();
  r.wait_retry_pending();
  BoundedThread end([&] {
    r.run->waker.end();
    r.run->jobs.join_all();
  });
  EXPECT_TRUE(end.join_within(testing::kPatience)) << "the hour-long retry held the end";
}

TEST(OutputStreamSlot, CloseTakesTheAttachedSocketOut) {
  // The closed stream's retry would fill the slot again: held off.
  StreamTimings timings = quick_timings();
  timings.retries = {1h, 1h, 1h, 1h, 1h};
  StreamRun r({}, timings);
  r.watch();
  r.wait_attached(0);
  {
    MutexLock lock(r.run->link.stream_mutex);
    // While the stream is attached, its socket is held in the link's slot.
    EXPECT_TRUE(r.run->link.output_stream_fd);
  }
  close_output_stream(r.run->link);
  {
    MutexLock lock(r.run->link.stream_mutex);
    EXPECT_FALSE(r.run->link.output_stream_fd);
  }
  // The server sees stream 0's connection closed once its socket is shut down and closed.
  r.server.wait_for([](const auto& s) { return s[0].closed; });
  EXPECT_TRUE(r.server.streams()[0].closed);
}

TEST(OutputStreamTestHook, OnlyItsVariableShortensTheRetire) {
  const struct {
    std::vector<std::pair<std::string, std::string>> env;
    int64_t retire_ms;
  } cases[] = {
      {{}, 240000},
      {{{"MOSSBANK_TEST_STREAM_RETIRE_MS", "300"}}, 300},
      {{{"MOSSBANK_TEST_STREAM_RETIRE_MS", "3x"}}, 240000},
      {{{"MOSSBANK_TEST_STREAM_RETIRE_MS", ""}}, 240000},
      {{{"mossbank_test_stream_retire_ms", "300"}}, 240000},
  };
  for (const auto& c : cases) {
    OutputStreams streams;
    apply_stream_test_hook(streams, c.env);
    EXPECT_EQ(streams.timings.retire.count(), c.retire_ms);
  }
}

}  // namespace
}  // namespace mossbank::run
