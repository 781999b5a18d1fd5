// The state of the run's output to the village (StreamState): the
// publisher, which hands the frames of the agent's output, sizes and
// snapshots to at most one subscriber (the output stream) or keeps them in a
// bounded backlog while a stream is being replaced, and the streams still
// open.
//
// Only data lives here; the steps that publish frames and open, retry and
// retire streams are the link's (run/link/publisher.h,
// run/link/output_stream.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "run/core/frames.h"

namespace mossbank::run {

// The attached output stream as the publisher sees it.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  // Queues encoded bytes for the stream's writer; dropped once its channel
  // is closed. The queued-bytes count rises by their length.
  virtual void send(std::string bytes) = 0;
  // Bytes queued and not yet written.
  virtual uint64_t queued_bytes() const = 0;
  // Shuts the stream's socket down in both directions.
  virtual void shutdown() = 0;
  // Closes the channel: the writer ends the body once the queue is written.
  virtual void close_channel() = 0;
};

inline constexpr uint64_t kBacklogLimit = 8u << 20;

struct Publisher {
  std::shared_ptr<Subscriber> subscriber;
  std::optional<std::vector<Frame>> backlog;
  uint64_t backlog_size = 0;
  uint64_t limit = kBacklogLimit;
  uint64_t published = 0;  // data bytes published so far
  uint32_t size_frames = 0;
  // The output stream's part.
  bool opening = false;
  bool retry_pending = false;
  uint32_t retry_count = 0;
  bool enabled = false;  // the village watches
  bool closed = false;   // the run ends
  std::shared_ptr<Subscriber> retiring;
  uint64_t generation = 0;
  // Which retry is the pending one, and for which watch: a retry left
  // pending by a watch that ended no longer holds back the retries of the
  // next one.
  uint64_t retry_token = 0;
  uint64_t retry_generation = 0;
  uint64_t backlog_start = 0;
  std::optional<std::pair<uint16_t, uint16_t>> last_size;  // cols, rows

  // A frame published now goes somewhere: to the subscriber or the backlog.
  bool takes_frames() const { return subscriber || backlog; }
};

// The stream's waits. Tests shorten them; the run uses the defaults.
struct StreamTimings {
  std::chrono::milliseconds retire{240000};
  std::chrono::milliseconds retiring_grace{2000};  // a retiring stream is then cut
  std::array<std::chrono::milliseconds, 5> retries{
      std::chrono::milliseconds(250), std::chrono::milliseconds(500),
      std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
      std::chrono::milliseconds(5000)};
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds reply_head{2000};
};

struct StreamCore;
struct LinkState;
class Jobs;
class Waker;

// Every stream of the run and its waits (the link's add_stream,
// flush_streams and finish_streams). Its lock is a leaf.
struct OutputStreams {
  StreamTimings timings;

  Mutex mutex;
  // The run has finished with its streams: one that opens later is shut at once.
  bool finished GUARDED_BY(mutex) = false;
  // Streams still writing or waiting for their answer.
  std::vector<std::weak_ptr<StreamCore>> live GUARDED_BY(mutex);
};

// The run's output to the village: the publisher beside its lock, the
// streams, and what the streams' jobs use of the run. Lives in RunShared.
struct StreamState {
  StreamState(LinkState& link_state, Jobs& run_jobs, Waker& run_waker)
      : link(link_state), jobs(run_jobs), waker(run_waker) {}
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;

  // The publisher lock: held for the publisher's steps and the streams'
  // decisions, never across a connect or a write; taken after the screen
  // lock when both are held.
  Mutex mutex;
  Publisher publisher GUARDED_BY(mutex);
  OutputStreams streams;

  // Where a stream connects (the route), where its jobs run, and the end of
  // the run that cuts their waits short.
  LinkState& link;
  Jobs& jobs;
  Waker& waker;
};

}  // namespace mossbank::run
