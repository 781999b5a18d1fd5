/*
 * Talks HTTP/1.1 to a server on 127.0.0.1. A request is turned into bytes by request_bytes and
 * request_head, written by send_request_bytes over a socket from connect_loopback, and read by
 * ResponseReader. The reader uses FinalHeadFinder to step over interim 1xx heads, then frames the
 * body as chunked, by content-length, or up to the connection's close. send_once opens a new
 * connection each time. send_pooled keeps one socket in a PooledConnection, guarded by its mutex,
 * and reuses it only after a cleanly framed answer on the same port, within kKeepAliveWindow, and
 * with nothing arrived since. read_response_head and send_all_blocking work on blocking sockets.
 */
#include "daemon/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/numbers.h"
#include "base/status.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/sockets.h"

namespace mossbank {

namespace {

using SteadyClock = std::chrono::steady_clock;

// MSG_DONTWAIT keeps each send from blocking; waiting for room is done by wait_ready, which has a
// time limit.
constexpr int kBlockingSendFlags = platform::kSendFlags;
constexpr int kSendFlags = kBlockingSendFlags | MSG_DONTWAIT;

// Bytes read per recv in exchange; the read buffer lives on the stack.
constexpr size_t kReadStep = 16384;

constexpr const char* kOverBudget = "the answer is over its byte budget";
constexpr const char* kTooLarge = "the answer is over the size limit";

Status no_time() { return failure(EINVAL, "no time for the request"); }
Status unsendable_header() { return failure(EINVAL, "a header value that cannot be sent"); }

// Longer than any caller asks for, short enough that now + it cannot overflow.
constexpr std::chrono::nanoseconds kLongestTimeout = std::chrono::hours(24 * 365 * 50);

std::chrono::nanoseconds clamp_timeout(std::chrono::nanoseconds t) {
  return std::min(t, kLongestTimeout);
}

// Milliseconds for poll(), rounded up so that a wait never ends early.
int poll_millis(std::chrono::nanoseconds left) {
  if (left <= std::chrono::nanoseconds::zero()) return 0;
  // Rounds up: 1.2 ms left becomes 2 ms, so poll does not wake before the deadline and spin. The
  // result is capped at INT_MAX because poll takes an int.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Waits until `fd` is ready for `events` or the deadline passes; ETIMEDOUT
// when time ran out.
Status wait_ready(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    auto left = deadline - SteadyClock::now();
    // Checked before every poll, so interruptions and early wake-ups cannot stretch the wait past
    // the deadline.
    if (left <= std::chrono::nanoseconds::zero()) return os_failure(ETIMEDOUT);
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, poll_millis(left));
    if (r > 0) return ok_status();
    if (r == 0) continue;  // re-checks the deadline
    if (errno != EINTR) return os_failure(errno);
  }
}

// An unsigned number in `base` (10 or 16): an optional leading "+", then
// digits only (no blank, no "-", no "0x"); none when empty, not digits, or
// above `max`.
std::optional<uint64_t> parse_unsigned(std::string_view s, int base, uint64_t max) {
  // Only the leading "+" is removed here; "+12" gives 12. Everything else is left to the number
  // parsers.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  return base == 16 ? parse_hex(s, max) : parse_decimal(s, max);
}

// The status of a response's first line: its second blank-separated field.
std::optional<uint16_t> parse_status(std::string_view first_line) {
  // For "HTTP/1.1 200 OK": skip blanks, skip "HTTP/1.1", skip the blank, and the field "200" is
  // parsed. A line with one field leaves an empty field, which gives none.
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < first_line.size() && (first_line[i] == ' ' || first_line[i] == '\t')) ++i;
  };
  auto field_end = [&] {
    size_t j = i;
    while (j < first_line.size() && first_line[j] != ' ' && first_line[j] != '\t') ++j;
    return j;
  };
  skip_blanks();
  i = field_end();
  skip_blanks();
  size_t end = field_end();
  // The 65535 bound makes the cast to uint16_t below exact.
  auto v = parse_unsigned(first_line.substr(i, end - i), 10, 65535);
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

// Sends a request's bytes, each write waiting at most `timeout` for room;
// ETIMEDOUT when one waited the whole time-out.
Status send_request_bytes(int fd, std::string_view bytes, std::chrono::nanoseconds timeout) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Partial writes advance done and loop until every byte is out.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, kSendFlags);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // Zero bytes written for a non-empty buffer is reported as EIO.
    if (n == 0) return os_failure(EIO);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return os_failure(errno);
    // Each write may wait the whole time-out, as a send time-out would.
    if (Status ready = wait_ready(fd, POLLOUT, SteadyClock::now() + timeout); !ready) return ready;
  }
  return ok_status();
}

struct Exchange {
  HttpResponse response;
  bool reusable = false;
};

// Writes the request and reads the answer until the deadline.
Exchange exchange(int fd, std::string_view bytes, std::chrono::nanoseconds timeout,
                  SteadyClock::time_point deadline, ByteBudget* budget) {
  // A failed send leaves the exchange's answer a failure and the socket not reusable.
  if (Status sent = send_request_bytes(fd, bytes, timeout); !sent)
    return {HttpFailure(std::move(sent)), false};
  ResponseReader reader(budget);
  char buf[kReadStep];
  ResponseReader::Progress progress = ResponseReader::Progress::need_more;
  while (progress == ResponseReader::Progress::need_more) {
    // The whole read phase shares one deadline, fixed by the caller before connecting.
    if (SteadyClock::now() >= deadline) return {HttpFailure(os_failure(ETIMEDOUT)), false};
    if (Status ready = wait_ready(fd, POLLIN, deadline); !ready)
      return {HttpFailure(std::move(ready)), false};
    // poll can report readiness with nothing to read; EAGAIN then just goes round the loop again.
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      progress = reader.add(std::string_view(buf, static_cast<size_t>(n)));
    } else if (n == 0) {
      // Only a body that runs to the end of the stream completes on close; other answers fail in
      // end_of_stream.
      progress = reader.end_of_stream();
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return {HttpFailure(os_failure(errno)), false};
    }
  }
  // A socket is kept only after a complete answer that the reader judges reusable.
  bool reusable = progress == ResponseReader::Progress::complete && reader.reusable();
  return {reader.take_response(), reusable};
}

// A kept socket on which something arrived since its answer (stray bytes, or
// the daemon's close) would hand its bytes to the next exchange.
bool quiet(int fd) {
  // A zero time-out makes poll return at once. Readable data, a hang-up or an error all make r
  // positive. A poll error also gives a non-zero r, so the socket is not counted as quiet.
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

}  // namespace

HttpFailure::HttpFailure(Status why) : status(std::move(why)) {
  // An HttpFailure must carry an error, so a success status here stops the program.
  if (status.ok()) fatal("an HTTP failure made from a success");
}

bool HttpFailure::timed_out() const {
  // Counts as a time-out both the would-block codes a socket call can give and the ETIMEDOUT from
  // wait_ready.
  return status.code == EAGAIN || status.code == EWOULDBLOCK || status.code == ETIMEDOUT;
}

bool HttpFailure::refused() const { return status.code == ECONNREFUSED; }

// EMSGSIZE is what ResponseReader records when an answer passes kMaxResponseBytes.
bool HttpFailure::too_large() const { return status.code == EMSGSIZE; }

Result<UniqueFd> connect_loopback(uint16_t port, std::chrono::nanoseconds timeout) {
  // A non-positive time-out fails before any socket is opened.
  if (timeout <= std::chrono::nanoseconds::zero()) return no_time();
  timeout = clamp_timeout(timeout);
  Result<UniqueFd> opened = platform::open_socket(AF_INET, SOCK_STREAM);
  if (!opened) return opened;
  UniqueFd sock = std::move(*opened);
  int flags = ::fcntl(sock.get(), F_GETFL);
  // Non-blocking only while connecting, so that wait_ready can bound the connect.
  if (flags < 0 || ::fcntl(sock.get(), F_SETFL, flags | O_NONBLOCK) < 0) return os_failure(errno);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // EINPROGRESS, and EINTR on a non-blocking socket, mean the connect carries on in the
    // background. Writability then marks its end, and SO_ERROR gives the outcome; for example,
    // ECONNREFUSED shows up as refused().
    if (errno != EINPROGRESS && errno != EINTR) return os_failure(errno);
    if (Status ready = wait_ready(sock.get(), POLLOUT, SteadyClock::now() + timeout); !ready)
      return ready;
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0)
      return os_failure(errno);
    if (so_error != 0) return os_failure(so_error);
  }
  // Puts back the original flags. Later reads and writes choose non-blocking per call with
  // MSG_DONTWAIT instead.
  if (::fcntl(sock.get(), F_SETFL, flags) < 0) return os_failure(errno);
  return sock;
}

// Each code point up to U+00FF becomes one byte: "é" (C3 A9) is sent as E9. Anything above U+00FF
// is refused, and so are NUL, CR and LF, so a value cannot break the header block.
std::optional<std::string> header_value_bytes(std::string_view value) {
  if (!is_valid_utf8(value)) return std::nullopt;
  std::string out;
  out.reserve(value.size());
  size_t pos = 0;
  while (pos < value.size()) {
    char32_t cp = next_code_point(value, pos);
    if (cp > 0xFF || cp == 0 || cp == '\n' || cp == '\r') return std::nullopt;
    out += static_cast<char>(static_cast<unsigned char>(cp));
  }
  return out;
}

std::optional<std::string> request_head(std::string_view method, std::string_view path,
                                        uint16_t port, const HttpHeaders& headers) {
  std::string out;
  out.reserve(64 + path.size());
  out += method;
  out += ' ';
  out += path;
  out += " HTTP/1.1\r\nhost: 127.0.0.1:";
  out += std::to_string(port);
  out += "\r\n";
  for (const auto& [name, value] : headers) {
    auto bytes = header_value_bytes(value);
    if (!bytes) return std::nullopt;
    out += name;
    out += ": ";
    out += *bytes;
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

std::optional<std::string> request_bytes(const HttpRequest& request, bool keep_alive) {
  HttpHeaders headers;
  headers.reserve(request.headers.size() + 3);
  // connection and accept come first. A caller's header of the same name is added after them, not
  // removed.
  headers.emplace_back("connection", keep_alive ? "keep-alive" : "close");
  headers.emplace_back("accept", "*/*");
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  // An empty body still gets "content-length: 0"; without a body there is no such header.
  if (request.body) headers.emplace_back("content-length", std::to_string(request.body->size()));
  std::optional<std::string> out =
      request_head(request.method, request.path, request.port, headers);
  // The body follows the blank line that ends the head; a refused header gives none and no body.
  if (out && request.body) *out += *request.body;
  return out;
}

HttpHeaders collect_response_headers(std::string_view head) {
  HttpHeaders headers;
  // Starts at the first CRLF, so the status line is never read as a header.
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos) {
    pos += 2;
    size_t end = head.find("\r\n", pos);
    // A last line without CRLF runs to the end of the head.
    std::string_view line = head.substr(pos, end == std::string_view::npos ? end : end - pos);
    // Lines without a colon are skipped. Names are lower-cased and both sides trimmed:
    // "Content-Length : 12" gives ("content-length", "12").
    if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      headers.emplace_back(ascii_lower(trim_unicode_space(line.substr(0, colon))),
                           std::string(trim_unicode_space(line.substr(colon + 1))));
    }
    // When no further CRLF exists, pos becomes npos and the loop ends.
    pos = end;
  }
  return headers;
}

const std::string* find_header(const HttpHeaders& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return &value;
  return nullptr;
}

std::optional<ResponseHead> parse_response_head(std::string_view head) {
  auto status = parse_status(head.substr(0, head.find("\r\n")));
  if (!status) return std::nullopt;
  return ResponseHead{*status, collect_response_headers(head)};
}

bool is_interim_status(uint16_t status) { return status >= 100 && status < 200 && status != 101; }

// scanned_ and start_ survive between calls, so a growing buffer is not searched again from its
// start.
FinalHeadFinder::Found FinalHeadFinder::look(std::string_view bytes) {
  for (;;) {
    size_t at = bytes.find("\r\n\r\n", scanned_);
    if (at == std::string_view::npos) {
      // Keeps the last three bytes for the next search, so a "\r\n\r\n" split across reads is
      // still found; it never goes back before start_. A 10-byte buffer gives scanned_ 7.
      scanned_ = std::max(start_, bytes.size() < 3 ? size_t(0) : bytes.size() - 3);
      return Found::more;
    }
    std::optional<ResponseHead> parsed = parse_response_head(bytes.substr(start_, at - start_));
    if (!parsed) return Found::bad;
    if (!is_interim_status(parsed->status)) {
      blank_ = at;
      head_ = std::move(*parsed);
      return Found::head;
    }
    // Steps past an interim head. For "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK...", at is 21,
    // so the next head starts at 25.
    start_ = scanned_ = at + 4;
  }
}

std::optional<StreamHead> read_response_head(int fd) {
  std::string bytes;
  char buffer[8192];
  FinalHeadFinder heads;
  for (;;) {
    // Blocking recv; end of stream or an error gives none.
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    bytes.append(buffer, static_cast<size_t>(n));
    switch (heads.look(bytes)) {
      case FinalHeadFinder::Found::head:
        // A head that is found but whose end lies beyond kMaxStreamHead is refused too.
        if (heads.blank() + 4 > kMaxStreamHead) return std::nullopt;
        // Bytes after the blank line already belong to the body; they are handed back so the
        // caller loses none.
        return StreamHead{std::move(heads.head()), bytes.substr(heads.blank() + 4)};
      case FinalHeadFinder::Found::bad:
        return std::nullopt;
      case FinalHeadFinder::Found::more:
        break;
    }
    // No final head within kMaxStreamHead bytes.
    if (bytes.size() > kMaxStreamHead) return std::nullopt;
  }
}

bool send_all_blocking(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Blocking: each send waits for room. Partial writes loop; a zero or failed write gives false.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), kBlockingSendFlags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool set_read_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

ResponseReader::Progress ResponseReader::fail(int code, const char* why) {
  failure_ = failure(code, why);
  // failed is final: later add and end_of_stream calls return it at once, and take_response
  // reports failure_.
  return progress_ = Progress::failed;
}

ResponseReader::Progress ResponseReader::add(std::string_view bytes) {
  if (progress_ != Progress::need_more) return progress_;
  // Raw bytes are charged before they are kept; going over the budget fails with ENOBUFS.
  if (budget_ != nullptr && !budget_->charge(bytes.size())) return fail(ENOBUFS, kOverBudget);
  buffer_.append(bytes);
  // The decoded size before framing, so that only the growth is charged below.
  const size_t decoded = chunked_body_.size();
  progress_ = frame();
  // The data of a chunked body is held a second time, decoded.
  if (budget_ != nullptr && chunked_body_.size() > decoded &&
      !budget_->charge(chunked_body_.size() - decoded))
    return fail(ENOBUFS, kOverBudget);
  // One read may carry both the end of the answer and the crossing of the
  // limit (a chunked body is only bounded chunk by chunk while it is walked).
  size_t held = progress_ == Progress::complete ? end_ : buffer_.size();
  if (progress_ != Progress::failed && held > kMaxResponseBytes) return fail(EMSGSIZE, kTooLarge);
  // framed_ says the framing, not the connection's close, found the end; end_of_stream clears it,
  // and reusable() needs it.
  if (progress_ == Progress::complete) framed_ = true;
  return progress_;
}

ResponseReader::Progress ResponseReader::end_of_stream() {
  if (progress_ != Progress::need_more) return progress_;
  // An answer that read_on marked unreadable fails with the reason read_on recorded once the
  // connection closes.
  if (unreadable_ != nullptr) return fail(EPROTO, unreadable_);
  // A body that runs to the end of the stream is now whole; any other answer
  // still waiting for bytes is cut short.
  if (!head_read_ || body_kind_ != Body::to_end)
    return fail(EPROTO, "the connection closed before the answer's end");
  // A body that runs to the end of the stream is everything buffered.
  end_ = buffer_.size();
  framed_ = false;
  return progress_ = Progress::complete;
}

ResponseReader::Progress ResponseReader::read_on(const char* why) {
  // Does not fail at once: frame keeps answering need_more, so the exchange ends by time-out or at
  // the close.
  unreadable_ = why;
  return Progress::need_more;
}

ResponseReader::Progress ResponseReader::frame() {
  // An answer that cannot be read as it stands is read on: it ends at the
  // deadline (timed out) or with the connection (a plain failure).
  if (unreadable_ != nullptr) return Progress::need_more;
  if (!head_read_) {
    switch (heads_.look(buffer_)) {
      case FinalHeadFinder::Found::more:
        return Progress::need_more;
      case FinalHeadFinder::Found::bad:
        // Waiting could not mend a head without a status.
        return fail(EPROTO, "an answer head without a status");
      case FinalHeadFinder::Found::head:
        break;
    }
    head_read_ = true;
    // head_end_ is the offset of the final head's CRLFCRLF in buffer_; the body starts four bytes
    // later.
    head_end_ = heads_.blank();
    // The head alone may be over the limit; the checks below count from its end.
    size_t body_at = head_end_ + 4;
    if (body_at > kMaxResponseBytes) return fail(EMSGSIZE, kTooLarge);
    // Starts at start(), so only the final head is checked, not any interim ones before it.
    std::string_view head(buffer_.data() + heads_.start(), head_end_ - heads_.start());
    if (!is_valid_utf8(head)) return read_on("an answer head that is not UTF-8");
    std::string_view first = head.substr(0, head.find("\r\n"));
    status_ = heads_.head().status;
    headers_ = std::move(heads_.head().headers);
    // Compares the first nine bytes, case-insensitively, with "http/1.1 "; a 1.0 answer is never
    // reused.
    http11_ = ascii_lower(first.substr(0, 9)) == "http/1.1 ";
    for (const auto& [name, value] : headers_)
      if (name == "connection" && ascii_lower(value) == "close") close_ = true;

    // Apart from 101, every 1xx status was skipped as interim. These answers have no body and end
    // right after the head.
    if (status_ < 200 || status_ == 204 || status_ == 304) {
      body_kind_ = Body::none;
      end_ = body_at;
      return Progress::complete;
    }
    const std::string* te = find_header(headers_, "transfer-encoding");
    const std::string* cl = find_header(headers_, "content-length");
    // chunked wins over content-length. A transfer-encoding other than exactly "chunked" falls
    // through to content-length, or to reading until the close.
    if (te != nullptr && ascii_lower(*te) == "chunked") {
      body_kind_ = Body::chunked;
      chunk_at_ = body_at;
    } else if (cl != nullptr) {
      auto length = parse_unsigned(*cl, 10, UINT64_MAX);
      if (!length) return read_on("an invalid content-length");
      // Cannot underflow: body_at was checked against kMaxResponseBytes above.
      if (*length > kMaxResponseBytes - body_at) return fail(EMSGSIZE, kTooLarge);
      body_kind_ = Body::length;
      length_ = *length;
    } else {
      body_kind_ = Body::to_end;
    }
  }

  switch (body_kind_) {
    case Body::none:
      return Progress::complete;
    case Body::to_end:
      return Progress::need_more;
    case Body::length:
      // With head_end_ 100 and length 50, the answer is complete once 154 bytes are buffered, and
      // end_ becomes 154.
      if (buffer_.size() - (head_end_ + 4) < length_) return Progress::need_more;
      end_ = head_end_ + 4 + static_cast<size_t>(length_);
      return Progress::complete;
    case Body::chunked: {
      size_t used = 0;
      const ChunkedDecoder::Status status =
          chunked_.feed(std::string_view(buffer_).substr(chunk_at_), chunked_body_, &used);
      chunk_at_ += used;
      if (status == ChunkedDecoder::Status::failed)
        return read_on("a chunked body that cannot be read");
      if (status == ChunkedDecoder::Status::more) return Progress::need_more;
      end_ = chunk_at_;
      return Progress::complete;
    }
  }
  return Progress::need_more;
}

HttpResponse ResponseReader::take_response() {
  if (progress_ == Progress::failed) return HttpFailure(failure_);
  // Asking before the answer is whole gives an EPROTO failure.
  if (progress_ != Progress::complete) return HttpFailure(failure(EPROTO, "no whole answer yet"));
  HttpReply reply;
  reply.status = status_;
  reply.headers = std::move(headers_);
  size_t body_at = head_end_ + 4;
  // buffer_ and end_ are reset below, so trailing_ keeps, for reusable(), the fact that bytes
  // followed the answer.
  trailing_ = trailing_ || end_ != buffer_.size();
  switch (body_kind_) {
    case Body::none:
      break;
    case Body::chunked:
      reply.body = std::move(chunked_body_);
      break;
    case Body::length:
    case Body::to_end:
      // In place: a large body is never held twice.
      reply.body = std::move(buffer_);
      // buffer 200 bytes, body_at 104, end_ 154: resize cuts to 154 bytes and erase leaves the 50
      // body bytes.
      reply.body.resize(end_);
      reply.body.erase(0, body_at);
      break;
  }
  buffer_.clear();
  end_ = 0;
  return reply;
}

bool ResponseReader::reusable() const {
  // Reuse needs an answer that ended by framing, on HTTP/1.1, without connection close, with a
  // final status, and with no bytes after it.
  return progress_ == Progress::complete && framed_ && http11_ && !close_ && status_ >= 200 &&
         !trailing_ && end_ == buffer_.size();
}

// The steady clock by default; the other constructor lets a caller supply the time used for the
// keep-alive window.
PooledConnection::PooledConnection() : clock_([] { return SteadyClock::now(); }) {}

PooledConnection::PooledConnection(Clock clock) : clock_(std::move(clock)) {}

PooledConnection::~PooledConnection() = default;

HttpResponse send_once(const HttpRequest& request) {
  auto timeout = clamp_timeout(request.timeout);
  auto deadline = SteadyClock::now() + timeout;
  // Asks the server to close, as this connection is never kept.
  auto bytes = request_bytes(request, /*keep_alive=*/false);
  if (!bytes) return HttpFailure(unsendable_header());
  Result<UniqueFd> connected = connect_loopback(request.port, timeout);
  if (!connected) return HttpFailure(connected.status());
  return exchange(connected->get(), *bytes, timeout, deadline, request.budget).response;
}

HttpResponse send_pooled(PooledConnection& pool, const HttpRequest& request) {
  // When another thread holds the pool, the request goes over a new connection instead of waiting.
  if (!pool.mutex_.try_lock()) return send_once(request);
  // Adopts the lock already taken by try_lock.
  MutexLock lock(pool.mutex_, std::adopt_lock);

  auto timeout = clamp_timeout(request.timeout);
  auto deadline = SteadyClock::now() + timeout;
  auto bytes = request_bytes(request, /*keep_alive=*/true);
  if (!bytes) return HttpFailure(unsendable_header());

  // The socket leaves the pool now and returns only after a reusable exchange; any failure closes
  // it.
  UniqueFd sock = std::move(pool.socket_);
  // The kept socket is dropped when the port differs, when it idled for kKeepAliveWindow or
  // longer, or when something arrived on it since its last answer.
  if (sock && !(pool.port_ == request.port && pool.clock_() - pool.put_back_ < kKeepAliveWindow &&
                quiet(sock.get())))
    sock.reset();
  if (timeout <= std::chrono::nanoseconds::zero()) return HttpFailure(no_time());
  if (!sock) {
    Result<UniqueFd> connected = connect_loopback(request.port, timeout);
    if (!connected) return HttpFailure(connected.status());
    sock = std::move(*connected);
  }
  Exchange ex = exchange(sock.get(), *bytes, timeout, deadline, request.budget);
  if (ex.reusable) {
    pool.socket_ = std::move(sock);
    pool.port_ = request.port;
    // The put-back time starts the keep-alive window for the next request.
    pool.put_back_ = pool.clock_();
  }
  return std::move(ex.response);
}

}  // namespace mossbank
