/*
 * Tests the loopback HTTP client at three levels: the exact bytes a request puts on the wire, how
 * send_once and send_pooled frame real answers from a LoopbackServer, and ResponseReader and
 * read_response_head fed bytes directly, in pieces of every size. Small helpers build a GET
 * request and turn any HttpResponse into a short string, so that a failed expectation shows the
 * status and body or the errno name and flags. Each test starts its own servers. PoolTest gives
 * its pool a clock that only moves when the test moves it, so the keep-alive window is crossed
 * without sleeping.
 */
#include "daemon/http_client.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "daemon/test_loopback_server.h"

namespace mossbank {
namespace {

using namespace std::chrono_literals;
using daemon::testing::LoopbackServer;
using daemon::testing::ServerConnection;

// A GET with no headers and no body. The 2 s default matters because a zero time-out is itself a
// failure (EINVAL); tests change the method, body or headers on the returned copy.
HttpRequest get_request(uint16_t port, std::string path = "/api/state",
                        std::chrono::nanoseconds timeout = 2s) {
  HttpRequest r;
  r.timeout = timeout;
  r.method = "GET";
  r.path = std::move(path);
  r.port = port;
  return r;
}

// Null when the response is a failure, so ASSERT_TRUE(reply_of(...)) is a plain success check.
const HttpReply* reply_of(const HttpResponse& r) { return std::get_if<HttpReply>(&r); }

// Names only the codes the client produces or the tests expect; any other code prints as its
// number.
std::string errno_name(int code) {
  const std::pair<int, const char*> names[] = {
      {EINVAL, "EINVAL"},   {EPROTO, "EPROTO"},       {EMSGSIZE, "EMSGSIZE"},
      {ENOBUFS, "ENOBUFS"}, {ETIMEDOUT, "ETIMEDOUT"}, {ECONNREFUSED, "ECONNREFUSED"}};
  for (const auto& [known, name] : names)
    if (known == code) return name;
  return std::to_string(code);
}

// Describes a response for failure messages.
std::string describe(const HttpResponse& r) {
  // The exact format ("reply 200 [ok]", "failure EPROTO timed out") is compared as a string in
  // InterimAnswersPassedOver, so changing it changes that test's expectations.
  if (auto* ok = reply_of(r)) return "reply " + std::to_string(ok->status) + " [" + ok->body + "]";
  const auto& f = std::get<HttpFailure>(r);
  return "failure " + errno_name(f.status.code) + (f.timed_out() ? " timed out" : "") +
         (f.refused() ? " refused" : "");
}

// A failure of this code (which is neither timed out nor refused).
bool failed_with(const HttpResponse& r, int code) {
  // Requiring both flags false means a failure that ran into the deadline or found nothing
  // listening does not match, even when its code happens to match.
  auto* f = std::get_if<HttpFailure>(&r);
  return f != nullptr && f->status.code == code && !f->timed_out() && !f->refused();
}

// A server that answers every request with `answer` and keeps the connection.
LoopbackServer answering(std::string answer) {
  // The answer is captured by value, and the connection is left open after each write, so pooled
  // requests can reuse it.
  return LoopbackServer([answer](ServerConnection& c, const std::string&) { c.write(answer); });
}

// Framed by content-length, HTTP/1.1, with no "connection: close": an answer after which the pool
// keeps the socket.
constexpr const char* kOk = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok";

// One send_once and two send_pooled requests to the same server; the recorded bytes show the
// connection header each path writes, header names kept as given (case and blank included), and
// UTF-8 values going out as Latin-1 ("caf\xc3\xa9" becomes "caf\xe9").
TEST(RequestHead, BytesOnTheWire) {
  LoopbackServer server = answering(kOk);
  const std::string host = "host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";

  HttpRequest get = get_request(server.port(), "/api/inbox?unread=1");
  get.headers = {{"x-mossbank-token", "tok"}, {"X-Odd Name", "caf\xc3\xa9 \xc3\xbf"}};
  ASSERT_TRUE(reply_of(send_once(get)));

  PooledConnection pool;
  HttpRequest post = get_request(server.port(), "/api/inbox");
  post.method = "POST";
  post.headers = {{"x-mossbank-token", "tok"}, {"content-type", "application/json"}};
  post.body = "{\"a\":1}";
  ASSERT_TRUE(reply_of(send_pooled(pool, post)));

  // A present but empty body still gets "content-length: 0"; only a body left unset (as in the
  // GET) writes no content-length line.
  HttpRequest empty = post;
  empty.body = std::string();
  empty.headers.clear();
  ASSERT_TRUE(reply_of(send_pooled(pool, empty)));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The order is fixed: request line, host, connection, accept, the caller's headers in list
  // order, then content-length and the body.
  EXPECT_EQ(requests[0].bytes, "GET /api/inbox?unread=1 HTTP/1.1\r\n" + host +
                                   "connection: close\r\naccept: */*\r\nx-mossbank-token: tok\r\n"
                                   "X-Odd Name: caf\xe9 \xff\r\n\r\n");
  EXPECT_EQ(requests[1].bytes, "POST /api/inbox HTTP/1.1\r\n" + host +
                                   "connection: keep-alive\r\naccept: */*\r\n"
                                   "x-mossbank-token: tok\r\ncontent-type: application/json\r\n"
                                   "content-length: 7\r\n\r\n{\"a\":1}");
  EXPECT_EQ(requests[2].bytes, "POST /api/inbox HTTP/1.1\r\n" + host +
                                   "connection: keep-alive\r\naccept: */*\r\n"
                                   "content-length: 0\r\n\r\n");
}

TEST(RequestHead, AsTheStreamsWriteIt) {
  // request_head writes neither the connection nor the accept line; the caller's headers follow
  // host directly, and the value is still converted to Latin-1.
  EXPECT_EQ(request_head("GET", "/api/runs/r/commands", 4321,
                         {{"accept", "text/event-stream"}, {"x-mossbank-token", "caf\xc3\xa9"}}),
            "GET /api/runs/r/commands HTTP/1.1\r\nhost: 127.0.0.1:4321\r\n"
            "accept: text/event-stream\r\nx-mossbank-token: caf\xe9\r\n\r\n");
  // An LF in a value makes the whole head none rather than a cut or escaped line.
  EXPECT_EQ(request_head("POST", "/", 1, {{"x-mossbank-token", "a\nb"}}), std::nullopt);
}

TEST(StreamHead, ReadOffASocket) {
  struct Case {
    const char* what;
    std::string wire;
    std::optional<uint16_t> status;
    std::string rest;
  };
  // Interim heads are stacked until they alone are longer than kMaxStreamHead, to show that
  // interim heads count toward the bound and do not reset it.
  std::string continues;
  while (continues.size() <= kMaxStreamHead) continues += "HTTP/1.1 100 Continue\r\n\r\n";
  // The "101 is final" case hands back the 200 head that follows as the body's start; "a plus
  // sign" reads "+404" as 404.
  const std::vector<Case> cases = {
      {"head and the body's start",
       "HTTP/1.1 200 OK\r\nX-A:  1 \r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", 200,
       "5\r\nhel"},
      {"interim heads passed over",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-B: 2\r\n\r\n"
       "HTTP/1.1 200 OK\r\nX-A:  1 \r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
       200, "5\r\nhel"},
      {"101 is final", "HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 101,
       "HTTP/1.1 200 OK\r\n\r\n"},
      {"interim heads past the bound", continues + "HTTP/1.1 200 OK\r\n\r\n", std::nullopt, ""},
      {"the stream ends after an interim head", "HTTP/1.1 100 Continue\r\n\r\n", std::nullopt, ""},
      {"a plus sign", "HTTP/1.1 +404 Not Found\r\n\r\n", 404, ""},
      {"no status", "garbage\r\n\r\n", std::nullopt, ""},
      {"the stream ends inside the head", "HTTP/1.1 200 OK\r\nX-A: 1\r\n", std::nullopt, ""},
      {"a head past the bound", "HTTP/1.1 200 OK\r\nX-A: " + std::string(kMaxStreamHead, 'a'),
       std::nullopt, ""},
  };
  // Written whole, and a byte a write: however the reads cut the bytes, the
  // head is the same, and what came after it is the start of the rest.
  for (bool by_byte : {false, true}) {
    // Each case runs on a fresh socket pair with a writer thread, so read_response_head sees real
    // reads, whether the bytes come whole or one per write.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (by_byte ? ", a byte a write" : ", whole"));
      int fds[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      UniqueFd ours(fds[0]);
      UniqueFd theirs(fds[1]);
      std::thread writer([&] {
        // Only short wires are written a byte at a time; the cases past kMaxStreamHead are always
        // written whole.
        if (by_byte && c.wire.size() < 1024) {
          for (size_t i = 0; i < c.wire.size(); ++i)
            send_all_blocking(theirs.get(), c.wire.substr(i, 1));
        } else {
          // After the bytes the writer shuts down its sending side, so the cases that expect none
          // see the end of the stream instead of blocking.
          send_all_blocking(theirs.get(), c.wire);
        }
        ::shutdown(theirs.get(), SHUT_WR);
      });
      std::optional<StreamHead> head = read_response_head(ours.get());
      ::shutdown(ours.get(), SHUT_RDWR);
      // Our side is shut down before the join, so a writer still sending bytes that the reader
      // never took (after a head past the bound) gets an error and ends instead of blocking.
      writer.join();
      ASSERT_EQ(head.has_value(), c.status.has_value());
      if (!head) continue;
      EXPECT_EQ(head->head.status, *c.status);
      // Written a byte at a time, the read that finds the blank line may return before the body's
      // bytes arrive, so rest need only be a prefix of the expected body's start.
      if (by_byte) {
        EXPECT_EQ(c.rest.substr(0, head->rest.size()), head->rest);
      } else {
        EXPECT_EQ(head->rest, c.rest);
      }
      // Only the 200 cases are checked for headers: the interim case's X-B must be absent, showing
      // the headers come from the final head only, and "X-A:  1 " comes back trimmed to "1".
      if (*c.status == 200) {
        EXPECT_EQ(head->head.headers,
                  (HttpHeaders{{"x-a", "1"}, {"transfer-encoding", "chunked"}}));
      }
    }
  }
}

// Values with an LF, a CR, two characters above U+00FF, and text that is not UTF-8; each is
// rejected by request_bytes and fails with EINVAL from both send paths.
TEST(RequestHead, InvalidHeaderValuesFailWithoutConnecting) {
  LoopbackServer server = answering(kOk);
  const char* bad[] = {"a\nb", "a\rb", "\xc4\x80", "\xe2\x82\xac", "bad \xff utf-8"};
  for (const char* value : bad) {
    HttpRequest r = get_request(server.port());
    r.headers = {{"x-ok", "fine"}, {"x-bad", value}};
    EXPECT_FALSE(request_bytes(r, false).has_value()) << value;
    EXPECT_TRUE(failed_with(send_once(r), EINVAL)) << value;
    // A fresh pool for each value, so no kept socket from an earlier request decides the outcome.
    PooledConnection pool;
    EXPECT_TRUE(failed_with(send_pooled(pool, r), EINVAL)) << value;
  }
  // The length is given because a C string would end at the NUL and leave only "a".
  HttpRequest nul = get_request(server.port());
  nul.headers = {{"x-bad", std::string("a\0b", 3)}};
  EXPECT_TRUE(failed_with(send_once(nul), EINVAL));
  // No connection reached the server, showing an invalid value fails before connecting on both
  // paths.
  EXPECT_EQ(server.connections(), 0);

  // A character below U+0100 becomes its single Latin-1 byte; an empty value is valid and stays
  // empty.
  EXPECT_EQ(header_value_bytes("\xc3\xa9"), std::optional<std::string>("\xe9"));
  EXPECT_EQ(header_value_bytes(""), std::optional<std::string>(""));
}

// hold leaves the connection open, so the reader must end by framing or the deadline; close ends
// the stream after the answer.
enum class After { hold, close };

struct FramingCase {
  const char* name;
  std::string answer;
  After after;
  bool trickle;
  // Expected: a reply with this status and body, or (status 0) a failure
  // of this code, neither timed out nor refused, which for a held
  // connection also shows that the reader did not wait for the deadline.
  uint16_t status;
  std::string body;
  int error = 0;
};

// Each case gets its own server and one send_once with a 3 s deadline; a held case that fails
// shows the reader gave up on its own, not at the deadline.
TEST(ResponseFraming, AgainstALoopbackServer) {
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 67108865 is one byte over kMaxResponseBytes (64 << 20 is 67108864); both it and 2^64 - 1 fail
  // at once with EMSGSIZE, while a length that does not read at all is read on (next test).
  // Content-length 10 on a 304 and extra bytes after content-length 2 both show the body being cut
  // by the framing, not by what arrived.
  const FramingCase cases[] = {
      {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", After::hold, false,
       200, "hello"},
      {"content-length, more bytes than announced",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", After::hold, false, 200, "he"},
      {"content-length 0", "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", After::hold, false,
       201, ""},
      {"content-length trickled", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", After::hold,
       true, 200, "abc"},
      {"content-length with +", "HTTP/1.1 200 OK\r\nContent-Length: +3\r\n\r\nabc", After::hold,
       false, 200, "abc"},
      {"204 held open", "HTTP/1.1 204 No Content\r\n\r\n", After::hold, false, 204, ""},
      {"204 trickled, bytes after the blank line dropped", "HTTP/1.1 204 No Content\r\n\r\nstray",
       After::hold, true, 204, ""},
      {"304 with the resource's length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n",
       After::hold, false, 304, ""},
      {"an interim answer is passed over",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", After::hold,
       false, 200, "ok"},
      {"interim answers trickled, then a chunked one",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
           chunked_head + "2\r\nok\r\n0\r\n\r\n",
       After::hold, true, 200, "ok"},
      {"101 ends at its blank line",
       "HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       After::hold, false, 101, ""},
      {"only interim answers, then the close", "HTTP/1.1 100 Continue\r\n\r\n", After::close, false,
       0, "", EPROTO},
      {"chunked with extension", chunked_head + "5;ext=1\r\nhello\r\n0\r\n\r\n", After::hold, false,
       200, "hello"},
      {"Chunked in any case, size with + and blanks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n +2 \r\nde\r\n0\r\n\r\n",
       After::hold, false, 200, "abcde"},
      {"chunked trickled one byte per write",
       chunked_head + "4\r\nmoss\r\nA\r\n0123456789\r\n0\r\n\r\n", After::hold, true, 200,
       "moss0123456789"},
      {"chunked wins over content-length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n",
       After::hold, false, 200, "hello"},
      {"chunked with upper-case hex", chunked_head + "a\r\n0123456789\r\n0\r\n\r\n", After::hold,
       false, 200, "0123456789"},
      {"no framing, read to the end", "HTTP/1.1 200 OK\r\n\r\nall of it", After::close, false, 200,
       "all of it"},
      {"no framing trickled", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nslowly", After::close, true, 200,
       "slowly"},
      {"status with + and no reason", "HTTP/1.1 +202\r\nContent-Length: 1\r\n\r\nx", After::hold,
       false, 202, "x"},
      {"status after several blanks", "HTTP/1.1   404   Not Found\r\nContent-Length: 0\r\n\r\n",
       After::hold, false, 404, ""},
      // Failures.
      {"closed before the announced length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       After::close, false, 0, "", EPROTO},
      {"chunked cut short", chunked_head + "5\r\nhel", After::close, false, 0, "", EPROTO},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-", After::close, false, 0, "", EPROTO},
      {"closed before any byte", "", After::close, false, 0, "", EPROTO},
      {"status not a number", "HTTP/1.1 abc OK\r\n\r\n", After::hold, false, 0, "", EPROTO},
      {"status beyond 16 bits", "HTTP/1.1 65536 OK\r\n\r\n", After::hold, false, 0, "", EPROTO},
      {"content-length that would overflow",
       "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nabc", After::hold, false, 0,
       "", EMSGSIZE},
      {"content-length over 64 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nabc",
       After::hold, false, 0, "", EMSGSIZE},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&c](ServerConnection& conn, const std::string&) {
      // Trickled answers arrive one byte per millisecond, so framing must hold across many small
      // reads.
      if (c.trickle) {
        conn.trickle(c.answer, 1ms);
      } else {
        conn.write(c.answer);
      }
      if (c.after == After::close) conn.close();
    });
    HttpResponse r = send_once(get_request(server.port(), "/", 3s));
    // A status of 0 marks a case that must fail with c.error.
    if (c.status == 0) {
      EXPECT_TRUE(failed_with(r, c.error)) << describe(r);
    } else {
      const HttpReply* reply = reply_of(r);
      ASSERT_NE(reply, nullptr) << describe(r);
      EXPECT_EQ(reply->status, c.status);
      EXPECT_EQ(reply->body, c.body);
    }
  }
}

// An answer that cannot be read as it stands is read on, as one that stops
// coming is: held open it runs into the time-out, closed it is a failure
// with neither flag.
TEST(ResponseFraming, WhatCannotBeReadIsReadOn) {
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each answer cannot be framed as it stands (a head that is not UTF-8, a length beyond 64 bits,
  // a chunk size too long or overflowing, chunk data not closed by CR LF, a trailer), so the
  // reader keeps asking for more.
  const std::pair<const char*, std::string> cases[] = {
      {"head not UTF-8", "HTTP/1.1 200 OK\r\nX-Bad: \xff\xfe\r\nContent-Length: 5\r\n\r\nhello"},
      {"content-length not a number", "HTTP/1.1 200 OK\r\nContent-Length: five\r\n\r\nhello"},
      {"content-length beyond 64 bits",
       "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nabc"},
      {"chunk line that does not parse", chunked_head + "zz\r\nhello\r\n0\r\n\r\n"},
      {"chunk size of 17 digits", chunked_head + "00000000000000005\r\nhello\r\n0\r\n\r\n"},
      {"chunk size that would overflow", chunked_head + "ffffffffffffffff\r\nhello\r\n"},
      {"chunk data not closed by CR LF", chunked_head + "5\r\nhelloXY0\r\n\r\n"},
      {"trailer after the last chunk", chunked_head + "0\r\nX-Trailer: 1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string& answer = c.second;
    for (After after : {After::hold, After::close}) {
      SCOPED_TRACE(std::string(c.first) + (after == After::hold ? ", held open" : ", closed"));
      LoopbackServer server([&, after](ServerConnection& conn, const std::string&) {
        conn.write(answer);
        if (after == After::close) conn.close();
      });
      // 300 ms keeps the held cases short, since each of them runs until the deadline.
      HttpResponse r = send_once(get_request(server.port(), "/", 300ms));
      const auto* f = std::get_if<HttpFailure>(&r);
      ASSERT_NE(f, nullptr) << describe(r);
      // Held open the answer ends as a time-out; closed it ends as a failure with neither flag.
      EXPECT_EQ(f->timed_out(), after == After::hold) << describe(r);
      EXPECT_FALSE(f->refused());
    }
  }
}

// The answer has a name with blanks around it, a line without a colon (skipped), an empty value, a
// repeated name (both kept, in order) and a value holding a colon (split at the first colon only).
TEST(ResponseFraming, HeadersLowerCasedTrimmedInOrder) {
  LoopbackServer server = answering(
      "HTTP/1.1 200 OK\r\n  X-One :  a b  \r\nno colon here\r\nX-Two:\r\nx-one: second\r\n"
      "Set: k=v:w\r\nContent-Length: 0\r\n\r\n");
  HttpResponse r = send_once(get_request(server.port()));
  const HttpReply* reply = reply_of(r);
  ASSERT_NE(reply, nullptr) << describe(r);
  HttpHeaders expected = {{"x-one", "a b"},
                          {"x-two", ""},
                          {"x-one", "second"},
                          {"set", "k=v:w"},
                          {"content-length", "0"}};
  EXPECT_EQ(reply->headers, expected);
  ASSERT_NE(find_header(reply->headers, "x-one"), nullptr);
  // find_header returns the first of the repeated names.
  EXPECT_EQ(*find_header(reply->headers, "x-one"), "a b");
  EXPECT_EQ(find_header(reply->headers, "x-three"), nullptr);
}

// The answer has no framing, so without the limit it would be read to the server's close and
// succeed; 65 blocks of 1 MiB make it 1 MiB over kMaxResponseBytes, and the loop stops early once
// conn.closed() is true.
TEST(ResponseFraming, AnswerOverTheLimitFails) {
  LoopbackServer server([](ServerConnection& conn, const std::string&) {
    conn.write("HTTP/1.1 200 OK\r\n\r\n");
    std::string block(1 << 20, 'x');
    for (size_t sent = 0; sent <= kMaxResponseBytes && !conn.closed(); sent += block.size())
      conn.write(block);
    conn.close();
  });
  // The deadline is far past the transfer, even under a sanitizer on a busy machine.
  HttpResponse r = send_once(get_request(server.port(), "/", 120s));
  EXPECT_TRUE(failed_with(r, EMSGSIZE)) << describe(r);
}

TEST(HttpFailures, RefusedAndTimedOut) {
  // Nothing listens on closed_port, so the connect is refused: ECONNREFUSED with only the refused
  // flag.
  HttpResponse refused = send_once(get_request(daemon::testing::closed_port()));
  auto* f = std::get_if<HttpFailure>(&refused);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->status.code, ECONNREFUSED);
  EXPECT_TRUE(f->refused());
  EXPECT_FALSE(f->timed_out());

  PooledConnection pool;
  // The pooled path reports the refusal the same way.
  refused = send_pooled(pool, get_request(daemon::testing::closed_port()));
  f = std::get_if<HttpFailure>(&refused);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->refused());

  // Accepts, reads the request, never answers.
  LoopbackServer silent([](ServerConnection&, const std::string&) {});
  // Answers a byte at a time until the client hangs up: one deadline covers
  // the whole read, so the client gives up while bytes still come. (The cap
  // only ends a client that would read on without one.)
  std::promise<bool> hung_up;
  // A byte every 20 ms for up to 3000 bytes would take a minute; since a byte keeps arriving well
  // within 300 ms, only a deadline over the whole read ends the client early.
  LoopbackServer dribbling([&hung_up](ServerConnection& conn, const std::string&) {
    conn.write("HTTP/1.1 200 OK\r\n\r\n");
    for (int i = 0; i < 3000 && !conn.closed(); ++i) {
      conn.write("x");
      std::this_thread::sleep_for(20ms);
    }
    // True when the loop ended because the connection was closed, which shows the client hung up
    // before all 3000 bytes were written.
    hung_up.set_value(conn.closed());
  });
  for (uint16_t port : {silent.port(), dribbling.port()}) {
    const auto timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    HttpResponse r = send_once(get_request(port, "/", timeout));
    auto took = std::chrono::steady_clock::now() - start;
    f = std::get_if<HttpFailure>(&r);
    ASSERT_NE(f, nullptr) << describe(r);
    EXPECT_EQ(f->status.code, ETIMEDOUT);
    EXPECT_TRUE(f->timed_out());
    EXPECT_FALSE(f->refused());
    // The failure comes no earlier than the time-out: a slow but steady answer does not end the
    // exchange sooner.
    EXPECT_GE(took, timeout);
  }
  EXPECT_TRUE(hung_up.get_future().get());

  // A zero time-out fails with EINVAL on both paths without waiting on the silent server.
  EXPECT_TRUE(failed_with(send_once(get_request(silent.port(), "/", 0s)), EINVAL));
  EXPECT_TRUE(failed_with(send_pooled(pool, get_request(silent.port(), "/", 0s)), EINVAL));
}

// Counts the connections a series of pooled requests used.
class PoolTest : public ::testing::Test {
 protected:
  // The pool's clock returns now_, which only the test moves, so each send sees the time since
  // put-back as exactly the step the test made.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  PooledConnection pool_{[this] { return now_; }};

  HttpResponse send(uint16_t port, std::string path = "/") {
    return send_pooled(pool_, get_request(port, std::move(path)));
  }
};

// Put back at T, reused at T + 1900 ms (under 2000 ms, one connection), not reused at T + 4000 ms
// (2100 ms after it was put back at T + 1900), replaced by b's socket for b's port, so returning
// to a opens a third connection.
TEST_F(PoolTest, ReusedWithinTwoSecondsForTheSamePortOnly) {
  LoopbackServer a = answering(kOk);
  LoopbackServer b = answering(kOk);
  ASSERT_TRUE(reply_of(send(a.port())));
  now_ += 1900ms;
  ASSERT_TRUE(reply_of(send(a.port())));
  EXPECT_EQ(a.connections(), 1);
  now_ += 2100ms;
  ASSERT_TRUE(reply_of(send(a.port())));
  EXPECT_EQ(a.connections(), 2);
  ASSERT_TRUE(reply_of(send(b.port())));
  ASSERT_TRUE(reply_of(send(a.port())));
  EXPECT_EQ(a.connections(), 3);
  EXPECT_EQ(b.connections(), 1);
  // Every pooled request asks for keep-alive, including those sent on a fresh connection.
  for (const auto& r : a.requests())
    EXPECT_NE(r.bytes.find("\r\nconnection: keep-alive\r\n"), std::string::npos);
}

TEST_F(PoolTest, AnswersThatEndTheConnectionAreNotKept) {
  // The answers are "Connection:  Close " (matched after trimming and lower-casing), HTTP/1.0, a
  // 101, and an answer followed by extra bytes. Each must leave the socket unkept, so the second
  // request opens a second connection.
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\nConnection:  Close \r\ncontent-length: 2\r\n\r\nok",
      "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\nok",
      "HTTP/1.1 101 Switching Protocols\r\n\r\n",
      // More bytes than the answer holds: they belong to no one.
      "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nokHTTP/1.1 200 OK\r\ncontent-length: "
      "5\r\n\r\nstale",
  };
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    LoopbackServer server([&answer](ServerConnection& conn, const std::string& request) {
      conn.write(daemon::testing::request_path(request) == "/first" ? answer : kOk);
    });
    ASSERT_TRUE(reply_of(send(server.port(), "/first")));
    HttpResponse second = send(server.port(), "/second");
    const HttpReply* reply = reply_of(second);
    ASSERT_NE(reply, nullptr) << describe(second);
    // Had the socket been kept after the fourth answer, the second request would read the stray
    // "stale" answer instead of "ok".
    EXPECT_EQ(reply->body, "ok");
    EXPECT_EQ(server.connections(), 2);
  }

  // Read to the end of the stream: the server closed it.
  LoopbackServer unframed([](ServerConnection& conn, const std::string&) {
    conn.write("HTTP/1.1 200 OK\r\n\r\nall");
    conn.close();
  });
  ASSERT_TRUE(reply_of(send(unframed.port())));
  ASSERT_TRUE(reply_of(send(unframed.port())));
  EXPECT_EQ(unframed.connections(), 2);
}

TEST_F(PoolTest, BytesArrivingAfterTheAnswerRetireTheKeptSocket) {
  // The stray bytes go out once the client has taken the first answer (so
  // they are not part of it), and the second request waits for them.
  std::mutex m;
  std::condition_variable cv;
  bool first_taken = false, stale_sent = false;
  // The server sends the stray answer only after the client has taken the first one, and the
  // client sends again only once the stray bytes have been written, so they sit on the kept socket
  // instead of joining the first answer.
  LoopbackServer server([&](ServerConnection& conn, const std::string& request) {
    if (daemon::testing::request_path(request) == "/first") {
      conn.write(kOk);
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return first_taken; });
      conn.write("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nstale");
      stale_sent = true;
      cv.notify_all();
    } else {
      conn.write("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nfresh");
    }
  });
  HttpResponse first = send(server.port(), "/first");
  {
    std::lock_guard<std::mutex> lock(m);
    first_taken = true;
    cv.notify_all();
  }
  ASSERT_TRUE(reply_of(first)) << describe(first);
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stale_sent; });
  }
  HttpResponse second = send(server.port(), "/second");
  ASSERT_TRUE(reply_of(second)) << describe(second);
  // "fresh" from a second connection shows the pool saw the stray bytes and dropped its socket
  // rather than reading "stale" as the answer.
  EXPECT_EQ(reply_of(second)->body, "fresh");
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(PoolTest, AFailureEmptiesThePool) {
  // "zzz" is no status, so /bad fails with EPROTO; the third request then needs a new connection,
  // two in all.
  LoopbackServer server([](ServerConnection& conn, const std::string& request) {
    if (daemon::testing::request_path(request) != "/bad")
      conn.write(kOk);
    else
      conn.write("HTTP/1.1 zzz\r\n\r\n");
  });
  ASSERT_TRUE(reply_of(send(server.port())));
  EXPECT_TRUE(failed_with(send(server.port(), "/bad"), EPROTO));
  ASSERT_TRUE(reply_of(send(server.port())));
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(PoolTest, BusyPoolSendsOnAFreshConnection) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // /slow blocks the server until release, so the thread that sent it keeps holding the pool.
  LoopbackServer server([&](ServerConnection& conn, const std::string& request) {
    if (daemon::testing::request_path(request) == "/slow") {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
    }
    conn.write(kOk);
  });
  // The main thread waits until the server has the /slow request, so the pool is held before
  // /quick is sent.
  std::thread slow([&] { EXPECT_TRUE(reply_of(send(server.port(), "/slow"))); });
  while (server.requests().empty()) std::this_thread::sleep_for(1ms);
  HttpResponse quick = send(server.port(), "/quick");
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  slow.join();
  ASSERT_TRUE(reply_of(quick)) << describe(quick);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(daemon::testing::request_path(requests[1].bytes), "/quick");
  // Finding the pool held, /quick went out on its own connection with "connection: close" rather
  // than waiting for the slow exchange.
  EXPECT_NE(requests[1].bytes.find("\r\nconnection: close\r\n"), std::string::npos);
  EXPECT_EQ(server.connections(), 2);
}

// Feeding an answer in pieces of any size gives what feeding it whole gives.
TEST(ResponseReader, SplitAnywhere) {
  // The fourth answer's chunk line "q" never reads, so both the whole and the split feeding stay
  // at need_more, and the comparison covers that unfinished state as well.
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x\r\nhello\r\n1\r\n!\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nmoss",
      "HTTP/1.1 204 No Content\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nq\r\n",
  };
  for (const std::string& answer : answers) {
    ResponseReader whole;
    auto whole_progress = whole.add(answer);
    HttpResponse expected = whole.take_response();
    // For every piece size from 1 to one less than the answer's length, feeding stops as soon as
    // the reader leaves need_more.
    for (size_t piece = 1; piece < answer.size(); ++piece) {
      ResponseReader reader;
      ResponseReader::Progress p = ResponseReader::Progress::need_more;
      for (size_t i = 0; i < answer.size() && p == ResponseReader::Progress::need_more; i += piece)
        p = reader.add(std::string_view(answer).substr(i, piece));
      EXPECT_EQ(p, whole_progress) << answer << " piece " << piece;
      EXPECT_EQ(describe(reader.take_response()), describe(expected)) << piece;
    }
  }
}

// Interim answers before the final one are passed over, wherever the reads
// cut the bytes: the answer is the final one, with its own headers only.
TEST(ResponseReader, InterimAnswersPassedOver) {
  using Progress = ResponseReader::Progress;
  struct Case {
    std::string wire;
    bool end_of_stream;  // after the bytes, the connection ends
    std::string expected;
    HttpHeaders headers;
    bool reusable;
  };
  const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
  const Case cases[] = {
      {cont + "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello",
       false,
       "reply 200 [hello]",
       {{"content-length", "5"}},
       true},
      {cont + "HTTP/1.1 102 Processing\r\nX-Step: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
              "Link: </style.css>\r\n\r\nHTTP/1.1 199 Whatever\r\n\r\n"
              "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3\r\nyes\r\n0\r\n\r\n",
       false,
       "reply 200 [yes]",
       {{"transfer-encoding", "chunked"}},
       true},
      {cont + cont + "HTTP/1.1 204 No Content\r\n\r\n", false, "reply 204 []", {}, true},
      {cont + "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, "reply 101 []", {}, false},
      {cont + "HTTP/1.1 200 OK\r\n\r\nall of it", true, "reply 200 [all of it]", {}, false},
      {cont + cont, true, "failure EPROTO", {}, false},
      {cont + "HTTP/1.1 zzz\r\n\r\n", false, "failure EPROTO", {}, false},
  };
  for (const Case& c : cases) {
    // Whole, cut in two at every byte boundary, and a byte at a time.
    std::vector<std::vector<std::string_view>> feeds;
    const std::string_view wire = c.wire;
    feeds.push_back({wire});
    for (size_t cut = 1; cut < wire.size(); ++cut)
      feeds.push_back({wire.substr(0, cut), wire.substr(cut)});
    feeds.emplace_back();
    for (size_t i = 0; i < wire.size(); ++i) feeds.back().push_back(wire.substr(i, 1));
    for (const auto& pieces : feeds) {
      SCOPED_TRACE(c.wire + " in " + std::to_string(pieces.size()) + " pieces, the first of " +
                   std::to_string(pieces[0].size()));
      ResponseReader reader;
      Progress p = Progress::need_more;
      for (std::string_view piece : pieces)
        if (p == Progress::need_more) p = reader.add(piece);
      // The end of the stream is signalled after all pieces, as a closed connection would.
      if (c.end_of_stream) p = reader.end_of_stream();
      const bool failure = c.expected.rfind("failure", 0) == 0;
      EXPECT_EQ(int(p), int(failure ? Progress::failed : Progress::complete));
      EXPECT_EQ(reader.reusable(), c.reusable);
      HttpResponse r = reader.take_response();
      EXPECT_EQ(describe(r), c.expected);
      if (const HttpReply* reply = reply_of(r)) {
        EXPECT_EQ(reply->headers, c.headers);
      }
    }
  }
}

// What a reader holds is charged to its budget as it comes: the bytes read,
// and a chunked body's data once more, decoded. An answer the budget cannot
// hold fails, whether it never ends or another reader holds the rest.
TEST(ResponseReader, ChargesWhatItHolds) {
  using Progress = ResponseReader::Progress;
  // 16 KiB pieces, as from the socket, so a failure at the budget is seen within one piece of it.
  constexpr size_t kStep = 16 << 10;
  auto feed = [&](ResponseReader& reader, std::string_view bytes) {
    Progress p = Progress::need_more;
    for (size_t i = 0; i < bytes.size() && p == Progress::need_more; i += kStep)
      p = reader.add(bytes.substr(i, kStep));
    return p;
  };
  // Each share below draws on the 1 MiB root; a share's charges go back to the root when it is
  // destroyed, as root.held() of zero after the first two blocks shows.
  ByteBudget root(1 << 20);
  const std::string data(300000, 'd');
  {
    ByteBudget share(&root);
    ResponseReader reader(&share);
    const std::string answer =
        "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(data.size()) + "\r\n\r\n" + data;
    EXPECT_EQ(feed(reader, answer), Progress::complete);
    // With content-length the body is charged once, as bytes read: what the share holds equals the
    // answer's size.
    EXPECT_EQ(share.held(), answer.size());
    ASSERT_NE(reply_of(reader.take_response()), nullptr);
    EXPECT_EQ(share.held(), answer.size());  // the caller's share gives it back
  }
  {
    ByteBudget share(&root);
    ResponseReader reader(&share);
    std::string answer = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
    for (size_t i = 0; i < data.size(); i += 1000)
      answer += "3e8\r\n" + data.substr(i, 1000) + "\r\n";
    answer += "0\r\n\r\n";
    EXPECT_EQ(feed(reader, answer), Progress::complete);
    // A chunked body is charged twice, once as bytes read and once as decoded data: 300000 bytes
    // of data in chunks of 1000 (0x3e8) add 300000 over the answer's size.
    EXPECT_EQ(share.held(), answer.size() + data.size());
  }
  EXPECT_EQ(root.held(), 0u);

  // No end: it fails at the budget, not at kMaxResponseBytes.
  const std::string endless = "HTTP/1.1 200 OK\r\n\r\n" + std::string(2 << 20, 'x');
  {
    ByteBudget share(&root);
    ResponseReader reader(&share);
    // Unframed 2 MiB could pass kMaxResponseBytes only after 64 MiB; it fails first at the 1 MiB
    // budget, with the share holding within one piece of the budget and the root never above it.
    EXPECT_EQ(feed(reader, endless), Progress::failed);
    EXPECT_GT(share.held(), (1u << 20) - kStep);
    EXPECT_LE(root.peak(), 1u << 20);
    EXPECT_TRUE(failed_with(reader.take_response(), ENOBUFS));
  }
  // Two answers in flight share it: the second fails once the first holds
  // most, and fits again once the first is given back.
  {
    ByteBudget first_share(&root);
    ResponseReader first(&first_share);
    EXPECT_EQ(first.add(endless.substr(0, 900000)), Progress::need_more);
    ByteBudget second_share(&root);
    ResponseReader second(&second_share);
    // The first reader holds 900000 bytes, so 200000 more would bring the root to 1100000, over
    // its 1048576: the second fails though its own answer is small.
    EXPECT_EQ(feed(second, endless.substr(0, 200000)), Progress::failed);
  }
  ByteBudget share(&root);
  ResponseReader again(&share);
  // Both earlier shares are gone, so the same 200000 bytes now fit and the reader simply waits for
  // more.
  EXPECT_EQ(feed(again, endless.substr(0, 200000)), Progress::need_more);
}

TEST(ResponseReader, Reusable) {
  struct Case {
    std::string answer;
    bool end_of_stream;
    bool reusable;
  };
  // Lower-case "http/1.1" still counts as HTTP/1.1, and a 204 without a body may be kept; a
  // trailing "!", a 101, HTTP/1.0 and an answer read to the end may not.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, true},
      {"http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, true},
      {"HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n", false, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", false, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok!", false, false},
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n", false, false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, false},
      {"HTTP/1.1 200 OK\r\n\r\nall", true, false},
  };
  for (const Case& c : cases) {
    ResponseReader reader;
    auto p = reader.add(c.answer);
    if (c.end_of_stream) p = reader.end_of_stream();
    EXPECT_EQ(p, ResponseReader::Progress::complete) << c.answer;
    EXPECT_EQ(reader.reusable(), c.reusable) << c.answer;
  }
}

// The limit holds for the head as much as for the body, whether the answer
// has a body or not and whether its end arrives with the read that crosses
// the limit (whole) or after reads that stayed under it (16 KiB steps, as
// from the socket).
TEST(ResponseReader, LimitCountsTheHead) {
  using Progress = ResponseReader::Progress;
  struct Shape {
    std::string status_line;
    std::string headers;
    std::string body;     // as framed on the wire
    std::string decoded;  // as handed back
    // The answer with a pad header that brings it to `total` bytes (0: none).
    std::string answer(size_t total = 0) const {
      std::string a = status_line + "\r\n" + headers;
      if (total != 0) {
        a.reserve(total);
        a += "x-pad: ";
        a.append(total - a.size() - 4 - body.size(), 'p');
        a += "\r\n";
      }
      a += "\r\n";
      a += body;
      return a;
    }
  };
  const Shape shapes[] = {
      {"HTTP/1.1 200 OK", "content-length: 0\r\n", "", ""},
      {"HTTP/1.1 200 OK", "content-length: 2\r\n", "ok", "ok"},
      {"HTTP/1.1 101 Switching Protocols", "", "", ""},
      {"HTTP/1.1 204 No Content", "", "", ""},
      {"HTTP/1.1 304 Not Modified", "", "", ""},
      {"HTTP/1.1 200 OK", "transfer-encoding: chunked\r\n", "2\r\nok\r\n0\r\n\r\n", "ok"},
  };
  auto check = [](const Shape& shape, const std::string& answer, bool in_steps) {
    // Over means strictly greater, so an answer of exactly kMaxResponseBytes must pass.
    const bool over = answer.size() > kMaxResponseBytes;
    SCOPED_TRACE(shape.status_line + " " + ::testing::PrintToString(shape.headers) + " size " +
                 std::to_string(answer.size()) + (in_steps ? " in steps" : " whole"));
    ResponseReader reader;
    Progress p = Progress::need_more;
    // Whole, the read that crosses the limit also holds the answer's end; in 16 KiB steps, the
    // earlier reads stay under it.
    const size_t step = in_steps ? 16 << 10 : answer.size();
    for (size_t i = 0; i < answer.size() && p == Progress::need_more; i += step)
      p = reader.add(std::string_view(answer).substr(i, step));
    EXPECT_EQ(int(p), int(over ? Progress::failed : Progress::complete));
    HttpResponse r = reader.take_response();
    if (over) {
      EXPECT_TRUE(failed_with(r, EMSGSIZE)) << describe(r);
    } else {
      ASSERT_NE(reply_of(r), nullptr);
      EXPECT_EQ(reply_of(r)->body, shape.decoded);
    }
  };
  for (const Shape& shape : shapes) {
    // Each shape is checked small (no pad) and one byte over the limit, where the pad makes the
    // head alone large even for shapes with no body.
    for (size_t total : {size_t(0), kMaxResponseBytes + 1}) {
      const std::string answer = shape.answer(total);
      check(shape, answer, false);
      check(shape, answer, true);
    }
  }
  // Exactly at the limit still passes, with or without a body.
  check(shapes[3], shapes[3].answer(kMaxResponseBytes), false);
  // A chunked answer of exactly the limit, counting its framed body, still passes and decodes to
  // "ok".
  check(shapes[5], shapes[5].answer(kMaxResponseBytes), false);
}

TEST(HttpFailures, TimedOutAndRefusedByCode) {
  struct Case {
    int code;
    bool timed_out, refused;
  };
  // EWOULDBLOCK counts as timed out as EAGAIN and ETIMEDOUT do; ECONNRESET and the client's own
  // codes are neither timed out nor refused.
  const Case cases[] = {
      {EAGAIN, true, false},       {EWOULDBLOCK, true, false}, {ETIMEDOUT, true, false},
      {ECONNREFUSED, false, true}, {ECONNRESET, false, false}, {EPROTO, false, false},
      {EINVAL, false, false},      {EMSGSIZE, false, false},
  };
  for (const Case& c : cases) {
    // HttpFailure keeps the code os_failure gives it unchanged; the flags are read from that code
    // alone.
    const HttpFailure f(os_failure(c.code));
    EXPECT_EQ(f.status.code, c.code);
    EXPECT_EQ(f.timed_out(), c.timed_out) << errno_name(c.code);
    EXPECT_EQ(f.refused(), c.refused) << errno_name(c.code);
  }
}

}  // namespace
}  // namespace mossbank
