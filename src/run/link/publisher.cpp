/*
 * Routes each frame to the attached subscriber or, while none is attached, into a backlog that is
 * dropped whole once it passes kBacklogLimit. send_frame counts 'S' frames and cuts off a
 * subscriber whose queue passes the limit, then schedules a stream retry.
 */
#include "run/link/publisher.h"

#include "run/core/run_shared.h"
#include "run/link/output_stream.h"

namespace mossbank::run {

void publish_frame(StreamState& state, Frame frame) {
  Publisher& p = state.publisher;
  if (p.subscriber) {
    send_frame(state, frame);
    return;
  }
  if (p.backlog) {
    p.backlog_size += frame.accounted_size();
    p.backlog->push_back(std::move(frame));
    if (p.backlog_size > kBacklogLimit) {
      p.backlog.reset();
      p.backlog_size = 0;
    }
  }
}

void send_frame(StreamState& state, const Frame& frame) {
  Publisher& p = state.publisher;
  if (!p.subscriber) return;
  if (frame.kind == 'S') ++p.size_frames;
  // The local copy keeps the subscriber alive for shutdown after p.subscriber is reset.
  std::shared_ptr<Subscriber> subscriber = p.subscriber;
  subscriber->send(encode_frame(frame));
  if (subscriber->queued_bytes() > p.limit) {
    p.subscriber.reset();
    subscriber->shutdown();
    schedule_stream_retry(state);
  }
}

}  // namespace mossbank::run
