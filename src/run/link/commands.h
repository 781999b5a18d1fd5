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
#include "run/link/frames.h"
#include "run/link/link.h"
#include "run/session/run_shared.h"

namespace mossbank::run {

// The agent is killed hard this long after the first `stop`.
inline constexpr std::chrono::seconds kHardKillAfter{3};

// Handles one event. A failure that must end the link (a thread that could
// not be started) comes back; the link then ends with it.
[[nodiscard]] Status handle_command(RunShared& run, const LinkEvent& event);

// What the hard kill after the grace reaches: the agent (the village's
// `stop`), or its whole process group (a hang-up of the user's terminal:
// nothing of the agent's may live on without one).
enum class HardKill : uint8_t { kAgent, kGroup };

// The first stop (the village's `stop`, or a hang-up of the user's terminal):
// SIGHUP now and SIGKILL after `grace` (a job of the run that the run's end
// cuts short); false when that job could not be started. A later stop does
// nothing.
[[nodiscard]] bool stop_agent(RunShared& run, std::chrono::nanoseconds grace = kHardKillAfter,
                              HardKill hard = HardKill::kAgent);

// stop_agent, and the hard kill at once when its timer could not be started:
// for a stop that must not leave the agent running (a hang-up, a signal
// while the agent starts).
void stop_or_kill_now(RunShared& run, HardKill hard);

// The village stops watching: the publisher's watch ends and its stream goes.
void end_watch(RunShared& run);

// Under the publisher lock (and, with a snapshot, the screen lock taken
// before it): marks the publisher watched, then queues the snapshot's 'J'
// frame, or without one asks for the output stream to open.
void send_watch_frame(RunShared& run, std::optional<Frame> snapshot) REQUIRES(run.publisher_mutex);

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
