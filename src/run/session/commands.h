// What the village can make a wrapped run do: every event of the command
// stream, handled on the link's thread one after another in stream order.
//
// A command whose fields fail their checks is dropped without an answer;
// `talk`, `keys`, `interrupt` and `restart` go to take_village_request,
// which answers them. A command too large to keep is answered as failed
// when its head names the request. Texts are measured in UTF-16 units, as the village
// counts them.
//
// `resize`, `own-size`, a dropped stream and the village's `input` follow
// the size rules of run/session/size.h.
//
// Locks: the watch holds the screen lock and then the publisher lock;
// everything else takes one lock at a time, or goes through resize_screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "run/core/frames.h"
#include "run/core/run_shared.h"
#include "run/link/link.h"
#include "run/session/stop.h"

namespace mossbank::run {

// Handles one event. A failure that must end the link (a thread that could
// not be started) comes back; the link then ends with it.
[[nodiscard]] Status handle_command(RunShared& run, const LinkEvent& event);

// The village stops watching: the publisher's watch ends and its stream goes.
void end_watch(RunShared& run);

// Under the publisher lock (and, with a snapshot, the screen lock taken
// before it): marks the publisher watched, then queues the snapshot's 'J'
// frame, or without one asks for the output stream to open.
void send_watch_frame(RunShared& run, std::optional<Frame> snapshot) REQUIRES(run.stream.mutex);

// Records the agent's session in the registration object, which the daemon
// sees at the next registration.
void set_session_id(RunShared& run, std::string_view session_id, bool from_records);

// The text `requestId` of a command of which only the head of its JSON was
// kept (a command past the event bound), when the head shows it: a member
// of the top-level object whose value ends inside the head. None as well
// when the head shows a `type` that is not one of the requests answered on
// /talk-result.
std::optional<std::string> oversized_request_id(std::string_view head);

}  // namespace mossbank::run
