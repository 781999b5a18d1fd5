// The publisher's steps: frames to the attached output stream, or to the
// backlog while a stream is being replaced (the state in
// run/core/stream_state.h). Each runs under the publisher lock.
#pragma once

#include <cstdint>
#include <memory>

#include "run/core/frames.h"
#include "run/core/stream_state.h"

namespace mossbank::run {

class OutputStream;

// Hands the frame to the subscriber, or keeps it in the backlog (dropped
// whole once it passes kBacklogLimit), or drops it.
void publish_frame(StreamState& state, Frame frame) REQUIRES(state.mutex);
// Encodes and queues the frame for the attached subscriber; one that falls
// more than the limit behind is cut off and a new stream is tried later.
void send_frame(StreamState& state, const Frame& frame) REQUIRES(state.mutex);
// Opens a stream at once unless one is attached, opening or retiring, or
// the publisher is closed or not watched.
void request_stream_open(StreamState& state) REQUIRES(state.mutex);
// A retry after the next delay, once per failure.
void schedule_stream_retry(StreamState& state) REQUIRES(state.mutex);
// What the retire job does when it is due, for the stream attached under
// `generation`; nothing when either has changed.
void retire_stream(StreamState& state, uint64_t generation,
                   const std::shared_ptr<OutputStream>& stream) REQUIRES(state.mutex);

}  // namespace mossbank::run
