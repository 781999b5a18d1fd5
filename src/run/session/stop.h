// Stopping the agent: the village's `stop`, a hang-up of the user's
// terminal, a signal while the agent starts. The agent gets SIGHUP at once
// and SIGKILL after a grace that the run's end cuts short.
#pragma once

#include <chrono>
#include <cstdint>

#include "run/core/run_shared.h"

namespace mossbank::run {

// The agent is killed hard this long after the first `stop`.
inline constexpr std::chrono::seconds kHardKillAfter{3};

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

}  // namespace mossbank::run
