// What was typed by hand: the run's key filter (screen/key_filter.h)
// between the keys typed by hand and the agent, and the record of an
// unsent draft that the village's typing must not overwrite. The user's own
// keys take their path through it in keys_thread.h; the village panel's
// `input` takes its path here.
//
// Locks. filter_village_input, has_hand_draft, forget_hand_draft and
// input_generation take the run's key-filter lock for the whole call;
// note_keys_passed needs it held by its caller; user_typing,
// filter_request_keys and run_key_screen take none. Where the screen is read
// under the key-filter lock (run_key_screen's questions, which the filter
// asks; has_hand_draft's command-center test), the screen lock is taken
// inside it, for a copy of the text: the order the run fixes.
// prepare_key_tests and input_box_idle take the key-filter lock only for a
// look at the filter: prepare_key_tests tries the screen lock inside it
// (never waiting) and takes the key-filter lock again for the answers;
// input_box_idle lets it go before it takes the screen lock. The screen
// tests run outside the screen lock on a copy of the text, and the filter's
// approval and command-center tests are asked again only when the screen's
// generation has moved on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/core/run_shared.h"
#include "screen/key_filter.h"

namespace mossbank::run {

// The filter's view of the run's screen.
screen::KeyScreen run_key_screen(RunShared& run);

// After a filter call, under its lock: publishes when keys typed by hand
// last passed (the filter's last_input), for user_typing.
void note_keys_passed(RunShared& run) REQUIRES(run.key_filter_mutex);

// The user is typing: keys typed by hand passed the filter within the last
// 5 s. Asked without the filter's lock (the pump asks it at every read).
bool user_typing(const RunShared& run, screen::KeyClock::time_point now);

// While the user is typing, asks the filter's screen tests of the screen as
// it is now, so that the next key finds their answers kept: the pump calls
// it once the agent's output has settled, off the keystroke's path. It
// never waits for the screen: one held by another thread, or behind what
// was handed to it, is left for the keys to test. The tests run outside
// both locks, on a copy.
void prepare_key_tests(RunShared& run);

// The village panel's typing through the filter: its removals and its count
// apply, but the user's held-back start of a sequence stays as it was and
// what the village's own keys leave unfinished goes along at once.
screen::FilteredKeys filter_village_input(RunShared& run, std::string_view data,
                                          screen::KeyClock::time_point now);

// A request's keys with the filter's removals only (replies, reports,
// releases and key records); the run's record is not touched.
std::string filter_request_keys(std::string_view keys);

// The user has typed something by hand since the last Enter that is still
// unsent, other than a lone Esc.
bool has_hand_draft(RunShared& run);

// Nothing but a lone Esc was typed by hand, no hand key in the last 0.5 s,
// and the agent's box reads empty.
bool input_box_idle(RunShared& run);

// The draft was dealt with: the line's count starts over.
void forget_hand_draft(RunShared& run);

// Bumped by everything typed by hand: a request started at another value is
// no longer current.
uint64_t input_generation(RunShared& run);

}  // namespace mossbank::run
