// The tool's HTTP/1.1 client to the village daemon on 127.0.0.1.
//
// One request is written, one whole response is read into memory and handed
// back as plain data. Nothing is retried, no redirect is followed, nothing is
// thrown: a failure is an HttpFailure, whose Status keeps the errno, and
// callers decide on two of its kinds (timed_out ends a hook waiter; refused
// sends a hook event to the spool). Every other failure is neither: an
// invalid header value (nothing is sent, no connection opened), an
// unparsable or malformed answer, an answer over kMaxResponseBytes or over
// the request's byte budget, a connection closed early.
//
//   send_once    a fresh connection per request ("connection: close").
//   send_pooled  "connection: keep-alive" on the pool's kept socket when it
//                is free, for the same port, put back under 2 s ago, and
//                nothing (stray bytes, the daemon's close) arrived on it
//                since; when another thread holds the pool it sends with
//                send_once instead of waiting. Safe to call from several
//                threads. A socket is kept only after a framed HTTP/1.1
//                answer of status 200 or more without "connection: close"
//                and with no byte beyond the answer.
//
// The time-out bounds the connect, each write, and the whole reading of the
// response as one deadline counted from the start of the exchange. A zero
// time-out is a failure (EINVAL).
//
// Request bytes, exactly: "<method> <path> HTTP/1.1\r\n",
// "host: 127.0.0.1:<port>\r\n", "connection: keep-alive|close\r\n",
// "accept: */*\r\n", each header as "<name>: <value>\r\n" in list order,
// "content-length: <n>\r\n" only when a body is present, "\r\n", the body.
// Header values go out as Latin-1: one byte per character; a character above
// U+00FF, NUL, CR or LF makes the request invalid.
//
// Interim answers (status 100 to 199 but 101) are passed over, on every
// exchange and stream: the final answer that follows them is the answer.
// A 101 is final (the client never asks to switch protocols, so it is
// taken as the refusal it is) and, as 204 and 304 and any status below 100,
// ends at its blank line with an empty body; else
// "transfer-encoding: chunked" (no trailers); else "content-length"; else
// the body runs to the end of the stream. Response header names come back
// lower-cased and trimmed, values trimmed, in the answer's order.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/status.h"
#include "base/threads.h"
#include "base/unique_fd.h"
#include "daemon/byte_budget.h"
#include "daemon/chunked.h"

namespace mossbank {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::chrono::nanoseconds timeout{0};
  std::string method;  // "GET", "POST", "DELETE"
  std::string path;    // written as given; the caller percent-encodes
  HttpHeaders headers;
  std::optional<std::string> body;
  uint16_t port = 0;
  // The share that the answer's bytes are charged to as they are read and
  // decoded; they stay charged there (the caller's share gives them back).
  // The answer fails (ENOBUFS) once the budget cannot spare them.
  // nullptr: only kMaxResponseBytes bounds the answer.
  ByteBudget* budget = nullptr;
};

struct HttpReply {
  std::string body;  // decoded from the transfer framing
  uint16_t status = 0;
  HttpHeaders headers;
};

// Why a request got no answer. The code is the errno of the socket call
// that failed (ECONNREFUSED, ETIMEDOUT, ECONNRESET, ...), or one of the
// client's own: EINVAL (a header value that cannot be sent, a zero
// time-out), EPROTO (an answer malformed or cut short), EMSGSIZE (an answer
// over kMaxResponseBytes), ENOBUFS (over the request's byte budget).
struct HttpFailure {
  explicit HttpFailure(Status why);  // never a success
  Status status;

  // No answer in time: EAGAIN, EWOULDBLOCK or ETIMEDOUT.
  bool timed_out() const;
  // Nothing listens on the port: ECONNREFUSED.
  bool refused() const;
  // An answer came but was over kMaxResponseBytes: EMSGSIZE.
  bool too_large() const;
};

using HttpResponse = std::variant<HttpReply, HttpFailure>;

// An answer larger than this (head and framed body as read) is a failure.
inline constexpr size_t kMaxResponseBytes = 64u << 20;

// A kept socket is reused only this soon after it was put back.
inline constexpr std::chrono::milliseconds kKeepAliveWindow{2000};

// A blocking TCP socket connected to 127.0.0.1:port within `timeout`, or
// the errno that stopped it (ETIMEDOUT when time ran out; EINVAL for a zero
// time-out).
Result<UniqueFd> connect_loopback(uint16_t port, std::chrono::nanoseconds timeout);

// For the run's streaming sockets (from connect_loopback), which carry one
// long exchange each rather than a request and its answer:
// writes all of `bytes`, blocking without a time-out, without raising
// SIGPIPE; false once a write fails or the peer has closed.
bool send_all_blocking(int fd, std::string_view bytes);
// Bounds each read on the socket (SO_RCVTIMEO); 0 waits without end.
bool set_read_timeout(int fd, std::chrono::milliseconds timeout);

// Holds at most one kept-alive socket for send_pooled. The clock is the
// monotonic clock; tests may pass their own to step over the 2 s window.
class PooledConnection {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  PooledConnection();
  explicit PooledConnection(Clock clock);
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

 private:
  friend HttpResponse send_pooled(PooledConnection& pool, const HttpRequest& request);
  Mutex mutex_;  // only ever try-locked
  UniqueFd socket_ GUARDED_BY(mutex_);
  uint16_t port_ GUARDED_BY(mutex_) = 0;
  std::chrono::steady_clock::time_point put_back_ GUARDED_BY(mutex_){};
  Clock clock_;
};

HttpResponse send_once(const HttpRequest& request);
HttpResponse send_pooled(PooledConnection& pool, const HttpRequest& request);

// A request head as it goes on the wire: "<method> <path> HTTP/1.1\r\n",
// "host: 127.0.0.1:<port>\r\n", each header as "<name>: <value>\r\n" in
// order, "\r\n". None when a header value is invalid. Every request the
// tool makes starts with one.
std::optional<std::string> request_head(std::string_view method, std::string_view path,
                                        uint16_t port, const HttpHeaders& headers);

// The whole request as it goes on the wire, head and body; none when a
// header value is invalid.
std::optional<std::string> request_bytes(const HttpRequest& request, bool keep_alive);

// A header value as Latin-1 bytes; none for a character above U+00FF, NUL,
// CR or LF (or text that is not UTF-8).
std::optional<std::string> header_value_bytes(std::string_view value);

// The header lines of a response head (the status line and the lines after
// it, without the blank line): every line after the first that holds ":"
// gives (name trimmed and lower-cased, value trimmed); others are skipped.
HttpHeaders collect_response_headers(std::string_view head);

// The value of the first header named `lower_name`, or nullptr.
const std::string* find_header(const HttpHeaders& headers, std::string_view lower_name);

// A response head: the status (the status line's second blank-separated
// field, decimal, an optional "+") and the headers (collect_response_headers).
struct ResponseHead {
  uint16_t status = 0;
  HttpHeaders headers;
};

// From the head's bytes before its blank line; none without a status.
std::optional<ResponseHead> parse_response_head(std::string_view head);

// An interim answer, which a final one follows on the same connection:
// 100 to 199, but 101.
bool is_interim_status(uint16_t status);

// Finds the final response head in bytes as they arrive, passing over the
// heads of interim answers.
class FinalHeadFinder {
 public:
  enum class Found { more, head, bad };

  // `bytes`: everything read on the connection so far (it only grows
  // between calls). bad: a head without a status.
  Found look(std::string_view bytes);

  // After Found::head: where the final head begins in `bytes`, where its
  // blank line (CR LF CR LF) is, and the head itself.
  size_t start() const { return start_; }
  size_t blank() const { return blank_; }
  ResponseHead& head() { return head_; }

 private:
  size_t start_ = 0;    // the head being looked for begins here
  size_t scanned_ = 0;  // where the search for its blank line resumes
  size_t blank_ = 0;
  ResponseHead head_;
};

inline constexpr size_t kMaxStreamHead = 64 * 1024;

// Reads a response head off a streaming socket, in reads of up to 8 KiB, to
// the blank line of the final head: that head and the bytes read beyond it
// (the body's start). None on a read error, the end of the stream, heads
// (interim ones included) past kMaxStreamHead, or no status.
struct StreamHead {
  ResponseHead head;
  std::string rest;
};
std::optional<StreamHead> read_response_head(int fd);

// Reads one response from bytes as they arrive. Exposed for the fuzzer and
// the tests; send_once/send_pooled drive it from the socket.
class ResponseReader {
 public:
  enum class Progress { need_more, complete, failed };

  // Bytes read and data decoded are charged to `budget` (when given) as
  // they come; an answer the budget cannot hold fails.
  explicit ResponseReader(ByteBudget* budget = nullptr) : budget_(budget) {}

  // Appends bytes read from the connection and looks at what is buffered.
  // A head that is not UTF-8, a content-length or a chunk line that does not
  // read, asks for more for ever: the deadline or the connection's end
  // decides (as it does for an answer that stops coming).
  Progress add(std::string_view bytes);
  // The connection ended: what is buffered is the whole (unframed) answer.
  Progress end_of_stream();

  // After complete: the decoded answer; else the failure (neither timed out
  // nor refused).
  // The body is moved out of the reader, not copied.
  HttpResponse take_response();
  // After complete: whether the connection may carry another exchange (the
  // answer was framed, HTTP/1.1, not "connection: close", not below 200,
  // and no byte arrived beyond it).
  bool reusable() const;

 private:
  Progress frame();
  Progress fail(int code, const char* why);
  Progress read_on(const char* why);

  ByteBudget* budget_;
  std::string buffer_;
  Progress progress_ = Progress::need_more;
  Status failure_;  // after failed
  bool framed_ = false;
  FinalHeadFinder heads_;
  size_t head_end_ = 0;  // offset of the final head's CR LF CR LF, once found
  bool head_read_ = false;
  uint16_t status_ = 0;
  HttpHeaders headers_;
  bool http11_ = false;
  bool close_ = false;  // "connection: close"
  enum class Body { none, chunked, length, to_end } body_kind_ = Body::none;
  uint64_t length_ = 0;
  size_t chunk_at_ = 0;  // the first byte of a chunked body not yet decoded
  ChunkedDecoder chunked_{ChunkedRules::answer(kMaxResponseBytes)};
  std::string chunked_body_;
  size_t end_ = 0;                    // end of the framed answer
  bool trailing_ = false;             // bytes arrived beyond the end (kept once the body is taken)
  const char* unreadable_ = nullptr;  // why the answer is read on without framing it
};

}  // namespace mossbank
