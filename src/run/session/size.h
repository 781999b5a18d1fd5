// The run's size rules: which size the agent's pseudo-terminal and the
// screen have, and who changes it.
//
// The agent has the size of whoever typed last. It starts with the user's
// terminal size (else MOSSBANK_RUN_SIZE, else 80 x 24). In a run with a
// terminal of its own, the village's `resize` is recorded and put in force;
// the village's `input` puts a recorded size back in force; `own-size` and a
// dropped stream give the user's size back and forget the village's; the
// user's keys and a change of the user's window give the user's size back
// and keep the village's recorded. A run without a terminal of its own takes
// the village's size, unless its stdout was a terminal when it started; a
// window change there takes the size of the user's terminal when it has one.
//
// Locks: resize_screen holds the screen lock and then the publisher lock (the
// order in run_shared.h); the rest takes the size record's lock alone and
// calls resize_screen after letting it go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/json.h"
#include "run/core/run_shared.h"
#include "run/run.h"

namespace mossbank::run {

// The sides the village may ask the agent's terminal to take.
inline constexpr uint64_t kMinVillageSide = 2;
inline constexpr uint64_t kMaxVillageSide = 1000;

// object[key] when it is a non-negative integer from kMinVillageSide to
// kMaxVillageSide; none otherwise.
std::optional<uint16_t> village_side(const JsonValue& object, const char* key);

// "<cols>x<rows>", each side 1 to 4 ASCII digits and at least 2; else 80 x 24.
std::pair<uint16_t, uint16_t> parse_run_size(const std::optional<std::string>& text);

// The pseudo-terminal's size at the start: the user's terminal, else
// MOSSBANK_RUN_SIZE (parse_run_size).
std::pair<uint16_t, uint16_t> initial_size(const RunInvocation& inv);

// The window size of a terminal descriptor; none when unknown or a side is 0.
std::optional<std::pair<uint16_t, uint16_t>> our_terminal_size(int fd = 1);

// The user's terminal size, else the screen's (cols, rows).
std::pair<uint16_t, uint16_t> current_size(RunShared& run);

// Gives the agent and the screen a new size and tells the output stream.
void resize_screen(RunShared& run, uint16_t cols, uint16_t rows);

// The village's `resize`, its sides already checked.
void take_village_size(RunShared& run, uint16_t cols, uint16_t rows);

// The village typed: a size it recorded goes back in force.
void village_size_again(RunShared& run);

// The village lets go (`own-size`, a dropped stream): the user's size wins
// again over a village size in force, and the village's record is dropped.
void take_own_size(RunShared& run);

// The user typed: the user's size wins back over a village size in force;
// the village's record stays for its next input.
void take_back_own_size(RunShared& run);

// The user's window changed (SIGWINCH).
void follow_window_change(RunShared& run);

}  // namespace mossbank::run
