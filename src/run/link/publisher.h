// The publisher's steps: frames to the attached output stream, or to the
// backlog while a stream is being replaced (the state in
// run/core/stream_state.h). Each runs under the publisher lock.
#pragma once

#include <cstdint>
#include <memory>

#include "run/core/frames.h"
#include "run/core/run_shared.h"

namespace mossbank::run {

class OutputStream;

// Hands the frame to the subscriber, or keeps it in the backlog (dropped
// whole once it passes kBacklogLimit), or drops it.
void publish_frame(RunShared& run, Frame frame) REQUIRES(run.publisher_mutex);
// Encodes and queues the frame for the attached subscriber; one that falls
// more than the limit behind is cut off and a new stream is tried later.
void send_frame(RunShared& run, const Frame& frame) REQUIRES(run.publisher_mutex);
// Opens a stream at once unless one is attached, opening or retiring, or
// the publisher is closed or not watched.
void request_stream_open(RunShared& run) REQUIRES(run.publisher_mutex);
// A retry after the next delay, once per failure.
void schedule_stream_retry(RunShared& run) REQUIRES(run.publisher_mutex);
// What the retire job does when it is due, for the stream attached under
// `generation`; nothing when either has changed.
void retire_stream(RunShared& run, uint64_t generation, const std::shared_ptr<OutputStream>& stream)
    REQUIRES(run.publisher_mutex);

}  // namespace mossbank::run
