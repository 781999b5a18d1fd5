/*
 * Streams a run's output to the daemon as one chunked POST to the run's /output path, and keeps
 * one such stream attached at a time. open_on_route connects on loopback, sends the head, needs a
 * 200 reply head, reads an optional carry-on header, then starts a writer thread and a reply
 * thread that share a StreamCore; OutputStream is the handle whose send queues frames and whose
 * close_channel ends the body. Under StreamState's mutex the publisher attaches a new stream,
 * retires it after timings.retire while a backlog gathers for the next one, and schedules retries
 * with growing delays when opening fails. finish_output_stream closes the publisher, flushes every
 * live stream before a deadline, sends any leftover backlog on a last stream, and shuts the rest.
 */
#include "run/link/output_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <variant>

#include "base/unique_fd.h"
#include "daemon/daemon_api.h"
#include "daemon/env_names.h"
#include "daemon/home.h"
#include "daemon/http_client.h"
#include "platform/sockets.h"
#include "run/core/run_shared.h"
#include "run/link/link.h"

namespace mossbank::run {

namespace {

// Caps how many bytes of chunks the writer builds for one send; a batch can pass it by its last
// frame.
constexpr size_t kWriteBatch = 256 * 1024;
// While output flows, the writer gathers frames for this long (or this
// many bytes) before it writes: a write to the daemon costs far more than a
// frame's copy. The first frame after a quiet spell goes at once.
constexpr std::chrono::milliseconds kGather{2};
constexpr size_t kGatherBytes = 64 * 1024;
constexpr std::string_view kTestRetireVariable = env::kTestStreamRetireMs;

// Bounds length so digits_value cannot overflow: 15 digits stay under 2^64, and 9 digits (at most
// 999,999,999) fit a uint32_t.
bool all_digits(std::string_view text, size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers check the text with all_digits first; any other character would give a wrong value.
uint64_t digits_value(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  return value;
}

}  // namespace

// What a stream's handle, its writer and its reply thread share. The socket
// is set before the threads start and closed when the last of them lets go.
struct StreamCore {
  // `queued` counts bytes accepted by send and not yet written or dropped by a failed writer.
  UniqueFd socket;
  std::optional<CarryOn> carry_on;
  std::atomic<uint64_t> queued{0};

  Mutex mutex;  // the queue and the end state
  std::condition_variable changed;
  std::deque<std::string> queue GUARDED_BY(mutex);
  size_t queue_bytes GUARDED_BY(mutex) = 0;
  bool writer_idle GUARDED_BY(mutex) = false;     // waiting for a first frame: each frame wakes it
  bool channel_closed GUARDED_BY(mutex) = false;  // by the run: the writer ends the body
  bool writer_failed GUARDED_BY(mutex) = false;
  // flush_streams skips a core whose threads never started, since nothing would ever mark it
  // ended.
  bool threads_started GUARDED_BY(mutex) = false;
  bool ended GUARDED_BY(mutex) = false;  // the daemon's answer is over (or the socket failed)
  // Records whether the run had closed the channel when the daemon's answer ended; a retiring
  // stream uses it to choose an immediate reopen or a delayed retry.
  bool ended_by_run GUARDED_BY(mutex) = false;
  std::vector<std::function<void(bool)>> end_callbacks GUARDED_BY(mutex);

  // Shutting both directions wakes a writer blocked in send and a reply thread blocked in recv;
  // the descriptor itself closes only when the last holder of the core drops it.
  void shutdown() const { ::shutdown(socket.get(), SHUT_RDWR); }

  // The flag is set under the lock and the notify sent after it, so a waiting writer sees the
  // close and writes the last chunk.
  void close_channel() {
    {
      MutexLock lock(mutex);
      channel_closed = true;
    }
    changed.notify_all();
  }
};

namespace {

// The writer: each queued frame goes out as one chunk, many chunks to a
// write; the closed channel ends the body.
void write_body(const std::shared_ptr<StreamCore>& core) {
  std::string out;
  // A zero time point makes the first gather deadline already past, so the first frame goes out at
  // once.
  auto last_write = std::chrono::steady_clock::time_point{};
  for (;;) {
    std::deque<std::string> taken;
    bool last = false;
    {
      MutexLock lock(core->mutex);
      core->writer_idle = true;
      // Idle only while no frame is queued; send uses writer_idle to decide whether a single frame
      // must wake it.
      lock.wait(core->changed, [&]() REQUIRES(core->mutex) {
        return !core->queue.empty() || core->channel_closed || core->ended;
      });
      core->writer_idle = false;
      // Within 2 ms of the last write, wait for more: a write at 10 ms after the previous goes at
      // once, one at 1 ms waits up to 1 ms more unless 64 KiB gather or the stream ends.
      const auto gathered = last_write + kGather;
      if (std::chrono::steady_clock::now() < gathered)
        lock.wait_until(core->changed, gathered, [&]() REQUIRES(core->mutex) {
          return core->queue_bytes >= kGatherBytes || core->channel_closed || core->ended;
        });
      // Once the daemon's answer is over, nothing more is written.
      if (core->ended) return;
      taken.swap(core->queue);
      core->queue_bytes = 0;
      last = core->channel_closed;  // nothing is queued after the close
    }
    last_write = std::chrono::steady_clock::now();
    size_t i = 0;
    // When `last` is set the loop runs even with nothing taken, so the closing chunk still goes
    // out.
    while (i < taken.size() || last) {
      out.clear();
      uint64_t bytes = 0;
      while (i < taken.size() && out.size() < kWriteBatch) {
        append_chunk(out, taken[i]);
        bytes += taken[i].size();
        // Each frame's memory is freed as soon as it is copied into `out`.
        std::string().swap(taken[i]);
        ++i;
      }
      const bool ending = last && i == taken.size();
      if (ending) out += kLastChunk;
      const bool ok = send_all_blocking(core->socket.get(), out);
      core->queued.fetch_sub(bytes);
      // On a failed write, every frame taken or still queued is uncounted and dropped,
      // writer_failed makes send refuse new ones, and the shutdown ends the reply thread too.
      if (!ok) {
        for (; i < taken.size(); ++i) core->queued.fetch_sub(taken[i].size());
        {
          MutexLock lock(core->mutex);
          core->writer_failed = true;
          for (const std::string& chunk : core->queue) core->queued.fetch_sub(chunk.size());
          core->queue.clear();
          core->queue_bytes = 0;
        }
        core->shutdown();
        return;
      }
      if (ending) return;
    }
    // A buffer grown past four batches is released so one burst does not hold its memory.
    if (out.capacity() > 4 * kWriteBatch) std::string().swap(out);
  }
}

// The reply thread: reads the daemon's answer to its end, then ends the
// stream and runs its end callbacks.
void read_reply(const std::shared_ptr<StreamCore>& core) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(core->socket.get(), buffer, sizeof buffer, 0);
    // The body of the answer is read and ignored; only its end, an error or EOF, matters.
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  core->shutdown();
  std::vector<std::function<void(bool)>> callbacks;
  bool by_run = false;
  {
    MutexLock lock(core->mutex);
    core->ended = true;
    // `by_run` is true when the run closed the channel before the daemon finished answering.
    by_run = core->ended_by_run = core->channel_closed;
    callbacks.swap(core->end_callbacks);
  }
  core->changed.notify_all();
  // Callbacks run outside the lock, since they take the StreamState's mutex themselves.
  for (auto& callback : callbacks) callback(by_run);
}

// Runs `body` on a job of the run once `delay` has passed; nothing when the
// run ends first.
bool start_job(StreamState& state, std::chrono::milliseconds delay,
               std::function<void(StreamState&)> body) {
  // The job holds a raw pointer: the StreamState must outlive every job it starts.
  StreamState* r = &state;
  return state.jobs.start("output stream", [r, delay, body = std::move(body)] {
    // A false sleep means the run is ending; the body is then skipped.
    if (!r->waker.sleep_for(delay)) return;
    body(*r);
  });
}

// A duplicate of the socket goes into the link's slot so close_output_stream can shut it from
// another thread; a failed duplicate leaves the slot empty.
void keep_in_slot(LinkState& link, int socket) {
  Result<UniqueFd> copy = platform::duplicate_fd(socket);
  UniqueFd old;
  {
    MutexLock lock(link.stream_mutex);
    // The previous descriptor moves into `old` and is closed at the function's end, after the lock
    // is released.
    old = std::exchange(link.output_stream_fd, copy ? std::move(*copy) : UniqueFd());
  }
}

void attached_stream_ended(StreamState& state, const std::weak_ptr<OutputStream>& weak) {
  std::shared_ptr<OutputStream> stream = weak.lock();
  MutexLock lock(state.mutex);
  // Only the current subscriber's end triggers a retry; a stream already replaced or retired is
  // ignored.
  if (!stream || state.publisher.subscriber != stream) return;
  state.publisher.subscriber.reset();
  schedule_stream_retry(state);
}

void retiring_stream_ended(StreamState& state, const std::shared_ptr<OutputStream>& stream,
                           bool by_run) REQUIRES(state.mutex) {
  Publisher& p = state.publisher;
  if (!stream || p.retiring != stream) return;
  p.retiring.reset();
  // The run closed it on retirement and the daemon finished normally, so the next stream opens now
  // and takes the backlog. Otherwise the daemon ended first, the backlog is dropped and the open
  // waits for a retry delay.
  if (by_run) {
    request_stream_open(state);
  } else {
    p.backlog.reset();
    p.backlog_size = 0;
    schedule_stream_retry(state);
  }
}

// The stream becomes the subscriber and is sent 'H', the backlog and, when
// the carry-on matches, the last size.
void attach_stream(StreamState& state, const std::shared_ptr<OutputStream>& stream)
    REQUIRES(state.mutex) {
  Publisher& p = state.publisher;
  p.subscriber = stream;
  StreamState* owner = &state;
  std::weak_ptr<OutputStream> weak = stream;
  // The callback holds only a weak pointer, so the stream's own end list does not keep it alive.
  const bool watching_end =
      stream->on_end([owner, weak](bool) { attached_stream_ended(*owner, weak); });

  std::optional<std::vector<Frame>> backlog = std::move(p.backlog);
  p.backlog.reset();
  const uint64_t backlog_size = std::exchange(p.backlog_size, 0);
  // With a backlog the head starts where retirement began (say 800), else at the current published
  // count.
  const uint64_t start = backlog ? p.backlog_start : p.published;
  // The limit grows by the backlog just replayed, so that replay does not eat into the usual
  // allowance.
  p.limit = kBacklogLimit + (backlog ? backlog_size : 0);
  const auto last_size = std::exchange(p.last_size, std::nullopt);
  const std::optional<CarryOn>& carry_on = stream->carry_on();
  // The carried size count is kept only when the daemon's carry-on offset matches this head's
  // start.
  const bool carried = carry_on && carry_on->offset == start;

  send_frame(state, head_frame(start));
  if (backlog)
    for (const Frame& frame : *backlog) send_frame(state, frame);
  if (carried && last_size) send_frame(state, size_frame(last_size->first, last_size->second));
  p.size_frames = carried ? carry_on->size_frames : 0;

  // on_end refused because the stream had already ended; the attach is undone and a retry
  // scheduled.
  if (!watching_end) {  // it ended before it was watched
    if (p.subscriber == stream) {
      p.subscriber.reset();
      schedule_stream_retry(state);
    }
    return;
  }
  if (p.subscriber != stream || stream->ended()) return;
  // The captured generation lets retire_stream ignore this timer if the publisher has moved on.
  const uint64_t generation = p.generation;
  start_job(state, state.streams.timings.retire, [generation, weak](StreamState& r) {
    std::shared_ptr<OutputStream> due = weak.lock();
    MutexLock lock(r.mutex);
    retire_stream(r, generation, due);
  });
}

void open_job(StreamState& state) {
  // Opened without a deadline, outside state.mutex, since opening blocks on the network.
  std::shared_ptr<OutputStream> stream = open_output_stream(state.link, state.jobs, state.streams);
  if (stream) keep_in_slot(state.link, stream->socket());
  MutexLock lock(state.mutex);
  Publisher& p = state.publisher;
  p.opening = false;
  if (!stream) {
    schedule_stream_retry(state);
  } else if (!p.enabled || p.closed) {
    // The publisher closed or was disabled while opening; closing the channel makes the writer end
    // the body.
    stream->close_channel();
  } else {
    attach_stream(state, stream);
  }
}

}  // namespace

// `retries` must not be empty; counts past its end reuse the last delay, e.g. three delays and
// count 5 give the third.
std::chrono::milliseconds retry_delay(const StreamTimings& timings, uint32_t count) {
  return timings.retries[std::min<size_t>(count, timings.retries.size() - 1)];
}

// Expects "<offset> <size frames>", e.g. "4096 3" gives {4096, 3}; a missing blank, a second blank
// or any non-digit gives nothing.
std::optional<CarryOn> parse_carry_on(std::string_view value) {
  const size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view offset = value.substr(0, blank);
  const std::string_view sizes = value.substr(blank + 1);
  if (!all_digits(offset, 15) || !all_digits(sizes, 9)) return std::nullopt;
  return CarryOn{digits_value(offset), static_cast<uint32_t>(digits_value(sizes))};
}

// The carry-on header in the request asks the daemon for one in its reply; connection close means
// the reply's end is the stream's end.
std::optional<std::string> output_stream_head(std::string_view run_id, uint16_t port,
                                              std::string_view token) {
  return request_head("POST", run_path(run_id, "/output"), port,
                      {{std::string(kContentTypeHeader), "application/octet-stream"},
                       {std::string(kTokenHeader), std::string(token)},
                       {std::string(kCarryOnHeader), "1"},
                       {"transfer-encoding", "chunked"},
                       {"connection", "close"}});
}

void append_chunk(std::string& out, std::string_view bytes) {
  // Hex digits are produced lowest first and written back reversed: 300 bytes give "12c\r\n", the
  // bytes, then "\r\n".
  static constexpr char kHex[] = "0123456789abcdef";
  char size[16];
  size_t n = 0;
  size_t value = bytes.size();
  do {
    size[n++] = kHex[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(size[--n]);
  out += "\r\n";
  out.append(bytes);
  out += "\r\n";
}

OutputStream::OutputStream(std::shared_ptr<StreamCore> core) : core_(std::move(core)) {}

// Dropping the handle closes the channel, so the writer ends the body once the queue is written.
OutputStream::~OutputStream() { core_->close_channel(); }

void OutputStream::send(std::string bytes) {
  if (bytes.empty()) return;  // an empty chunk would end the body
  // Counted before the lock; frames refused below stay counted.
  core_->queued.fetch_add(bytes.size());
  bool wake = false;
  {
    MutexLock lock(core_->mutex);
    if (core_->channel_closed || core_->writer_failed) return;
    const size_t before = core_->queue_bytes;
    core_->queue_bytes += bytes.size();
    core_->queue.push_back(std::move(bytes));
    // A gathering writer needs waking only once it has enough.
    wake = core_->writer_idle || (before < kGatherBytes && core_->queue_bytes >= kGatherBytes);
  }
  if (wake) core_->changed.notify_all();
}

uint64_t OutputStream::queued_bytes() const { return core_->queued.load(); }

void OutputStream::shutdown() { core_->shutdown(); }

void OutputStream::close_channel() { core_->close_channel(); }

const std::optional<CarryOn>& OutputStream::carry_on() const { return core_->carry_on; }

int OutputStream::socket() const { return core_->socket.get(); }

// False when the stream has already ended and the callback would never run; callers then handle
// the end themselves.
bool OutputStream::on_end(std::function<void(bool)> callback) {
  MutexLock lock(core_->mutex);
  if (core_->ended) return false;
  core_->end_callbacks.push_back(std::move(callback));
  return true;
}

bool OutputStream::ended() const {
  MutexLock lock(core_->mutex);
  return core_->ended;
}

bool OutputStream::ended_by_run() const {
  MutexLock lock(core_->mutex);
  return core_->ended_by_run;
}

// After finish_streams, a new core is shut at once, so its opening fails at the next send or read.
void add_stream(OutputStreams& streams, const std::shared_ptr<StreamCore>& core) {
  MutexLock lock(streams.mutex);
  if (streams.finished) {
    core->shutdown();
    return;
  }
  // Expired entries are pruned here, so the list holds only cores still owned somewhere.
  std::erase_if(streams.live, [](const std::weak_ptr<StreamCore>& w) { return w.expired(); });
  streams.live.push_back(core);
}

namespace {

// Strong copies are taken under the lock, so the cores stay alive while they are waited on without
// it.
std::vector<std::shared_ptr<StreamCore>> live_streams(OutputStreams& streams) {
  MutexLock lock(streams.mutex);
  std::vector<std::shared_ptr<StreamCore>> cores;
  for (const auto& weak : streams.live)
    if (auto core = weak.lock()) cores.push_back(std::move(core));
  return cores;
}

}  // namespace

void flush_streams(OutputStreams& streams, std::chrono::steady_clock::time_point deadline) {
  for (const auto& core : live_streams(streams)) {
    core->close_channel();
    MutexLock lock(core->mutex);
    // Every channel is closed first, then each started stream gets until the shared deadline for
    // the daemon to finish answering.
    if (!core->threads_started) continue;  // still opening: nothing to flush
    lock.wait_until(core->changed, deadline, [&]() REQUIRES(core->mutex) { return core->ended; });
  }
}

void finish_streams(OutputStreams& streams) {
  std::vector<std::shared_ptr<StreamCore>> cores = live_streams(streams);
  {
    MutexLock lock(streams.mutex);
    // Marks the set finished before shutting, so a stream opening concurrently is shut by
    // add_stream instead.
    streams.finished = true;
    streams.live.clear();
  }
  for (const auto& core : cores) core->shutdown();
}

namespace {

std::shared_ptr<OutputStream> open_on_route(
    LinkState& link, const std::optional<Route>& route, Jobs& jobs, OutputStreams& streams,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Nothing opens once the link is closed or the village is off.
  if (link.closed.load() || village_off(link.home)) return nullptr;
  if (!route) return nullptr;
  const std::optional<std::string> head =
      output_stream_head(link.run_id, route->port, route->token);
  if (!head) return nullptr;
  // Each wait is its own time-out, or what is left before the deadline.
  const auto wait_most = [&](std::chrono::milliseconds own) {
    if (!deadline) return own;
    // Rounding up keeps 0.4 ms left from becoming zero; 300 ms left with a 1000 ms connect
    // time-out gives 300, and a passed deadline gives 0 and no attempt.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), own);
  };
  if (wait_most(streams.timings.connect).count() == 0) return nullptr;
  Result<UniqueFd> connected = connect_loopback(route->port, wait_most(streams.timings.connect));
  if (!connected) return nullptr;
  int one = 1;
  ::setsockopt(connected->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  auto core = std::make_shared<StreamCore>();
  core->socket = std::move(*connected);
  // Registered before the head is sent, so finish_streams can shut the socket while this thread
  // waits for the reply.
  add_stream(streams, core);  // from here the run's end can cut the wait for the answer
  const int fd = core->socket.get();
  if (!send_all_blocking(fd, *head)) return nullptr;
  const std::chrono::milliseconds head_wait = wait_most(streams.timings.reply_head);
  if (head_wait.count() == 0) return nullptr;
  set_read_timeout(fd, head_wait);
  // What follows the head belongs to the body, which the reply thread reads
  // and ignores.
  const std::optional<StreamHead> reply = read_response_head(fd);
  if (!reply || reply->head.status != 200) {
    core->shutdown();
    return nullptr;
  }
  if (const std::string* value = find_header(reply->head.headers, kCarryOnHeader))
    core->carry_on = parse_carry_on(*value);
  // The reply thread's reads use the timeout set here, not the one for the head.
  set_read_timeout(fd, std::chrono::milliseconds(0));

  {
    MutexLock lock(core->mutex);
    // Set before the threads start so a concurrent flush waits for their end.
    core->threads_started = true;
  }
  if (!jobs.start("output stream", [core] { write_body(core); })) {
    core->shutdown();
    MutexLock lock(core->mutex);
    core->threads_started = false;
    return nullptr;
  }
  if (!jobs.start("output stream", [core] { read_reply(core); })) {
    // The writer already runs: closing the channel lets it end, and marking ended keeps flush from
    // waiting on a reply nobody reads.
    core->close_channel();
    core->shutdown();
    MutexLock lock(core->mutex);
    core->threads_started = false;
    core->ended = true;
    return nullptr;
  }
  return std::make_shared<OutputStream>(core);
}

}  // namespace

std::shared_ptr<OutputStream> open_output_stream(
    LinkState& link, Jobs& jobs, OutputStreams& streams,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  return open_on_route(link, link.copy_route(), jobs, streams, deadline);
}

void request_stream_open(StreamState& state) {
  Publisher& p = state.publisher;
  // At most one of opening, attached or retiring exists at a time; the shown callers hold
  // state.mutex.
  if (p.opening || p.closed || !p.enabled || p.subscriber || p.retiring) return;
  p.opening = true;
  if (!start_job(state, std::chrono::milliseconds(0), open_job)) p.opening = false;
}

void schedule_stream_retry(StreamState& state) {
  Publisher& p = state.publisher;
  OutputStreams& streams = state.streams;
  if (!p.enabled || p.closed) return;
  // One pending retry per generation; a new generation may schedule its own.
  if (p.retry_pending && p.retry_generation == p.generation) return;
  const std::chrono::milliseconds delay = retry_delay(streams.timings, p.retry_count);
  ++p.retry_count;
  p.retry_pending = true;
  // The token lets only the newest scheduled retry act; older jobs see a different token and
  // return.
  const uint64_t token = ++p.retry_token;
  const uint64_t generation = p.retry_generation = p.generation;
  const bool started = start_job(state, delay, [token, generation](StreamState& r) {
    MutexLock lock(r.mutex);
    Publisher& q = r.publisher;
    if (!q.retry_pending || q.retry_token != token) return;
    q.retry_pending = false;
    if (q.generation == generation) request_stream_open(r);
  });
  if (!started) p.retry_pending = false;
}

void retire_stream(StreamState& state, uint64_t generation,
                   const std::shared_ptr<OutputStream>& stream) {
  Publisher& p = state.publisher;
  // Only the subscriber of the same generation retires; a stale timer or a replaced stream does
  // nothing.
  if (!stream || p.generation != generation || p.subscriber != stream) return;
  p.subscriber.reset();
  p.retiring = stream;
  p.backlog.emplace();
  p.backlog_size = 0;
  // The backlog starts at what is published now; the next stream's head begins there.
  p.backlog_start = p.published;
  p.retry_count = 0;  // it served its whole time
  stream->close_channel();

  std::weak_ptr<OutputStream> weak = stream;
  // If the daemon has not answered within the grace, the socket is shut so the end callback still
  // runs.
  start_job(state, state.streams.timings.retiring_grace, [weak](StreamState&) {
    if (std::shared_ptr<OutputStream> late = weak.lock()) late->shutdown();
  });
  StreamState* r = &state;
  const bool watching_end = stream->on_end([r, weak](bool by_run) {
    std::shared_ptr<OutputStream> ended = weak.lock();
    MutexLock lock(r->mutex);
    retiring_stream_ended(*r, ended, by_run);
  });
  // Already ended before the watch: handled here with the ended_by_run the reply thread recorded.
  if (!watching_end) retiring_stream_ended(state, stream, stream->ended_by_run());
}

void close_output_stream(LinkState& link) {
  UniqueFd fd;
  {
    MutexLock lock(link.stream_mutex);
    fd = std::exchange(link.output_stream_fd, UniqueFd());
  }
  // Shutting the duplicate shuts the shared socket too; the duplicate itself closes when `fd` goes
  // out of scope.
  if (fd) ::shutdown(fd.get(), SHUT_RDWR);
}

void finish_output_stream(StreamState& state, std::chrono::milliseconds bound) {
  // One deadline bounds both flushes and the last stream's open.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::shared_ptr<Subscriber> attached;
  std::shared_ptr<Subscriber> retiring;
  std::optional<std::vector<Frame>> backlog;
  uint64_t backlog_start = 0;
  {
    MutexLock lock(state.mutex);
    Publisher& p = state.publisher;
    p.closed = true;
    attached = std::exchange(p.subscriber, nullptr);
    retiring = std::exchange(p.retiring, nullptr);
    backlog = std::exchange(p.backlog, std::nullopt);
    backlog_start = p.backlog_start;
    p.backlog_size = 0;
  }
  if (attached) attached->close_channel();
  if (retiring) retiring->close_channel();
  // Handles are dropped before flushing so each channel close does not wait on them.
  attached.reset();
  retiring.reset();
  flush_streams(state.streams, deadline);
  if (backlog && !backlog->empty()) {
    // The run ended while a stream was being replaced: what came since goes
    // on a last stream of its own, as the next one would have carried it.
    // The link has stopped and let go of its live route by now: the last
    // stream goes where the run registered, as the run's DELETE does.
    if (auto last = open_on_route(state.link, registered_route(state.link), state.jobs,
                                  state.streams, deadline)) {
      last->send(encode_frame(head_frame(backlog_start)));
      for (const Frame& frame : *backlog) last->send(encode_frame(frame));
      last->close_channel();
      flush_streams(state.streams, deadline);
    }
  }
  // Streams still live past the deadline are shut here, then the link's slot is emptied.
  finish_streams(state.streams);
  close_output_stream(state.link);
}

void apply_stream_test_hook(OutputStreams& streams,
                            const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const auto& [name, value] : environment) {
    // Only the first matching variable counts; a value that is not 1 to 9 digits leaves the retire
    // timing as it was.
    if (name != kTestRetireVariable) continue;
    if (all_digits(value, 9))
      streams.timings.retire = std::chrono::milliseconds(digits_value(value));
    return;
  }
}

}  // namespace mossbank::run
