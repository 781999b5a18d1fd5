// The village's requests that press keys without typing a prompt, carried
// out on the request worker's thread; each ends in one outcome word.
//
//   keys       presses keys in the menu the agent shows, only while it is
//              still the menu the village read (its text, and the selected
//              option when the village names one)
//   interrupt  the agent's own interrupt keys (Esc, or Ctrl-C); nothing
//              is typed while a question waits (permission) or when there
//              is no work to stop (empty): for a Ctrl-C agent when its
//              screen shows no sign of work, whatever its output does (a
//              Ctrl-C can clear an idle agent's prompt or quit it); for an
//              Esc agent when its screen shows none and its activity says
//              idle, or, for an agent whose screen always shows its work,
//              on the screen alone. A Ctrl-C agent with the user's unsent
//              text gets nothing either (draft): Ctrl-C would clear it. An
//              agent whose screen says when it took its first Esc gets the
//              second then.
//   restart    the agent's exit command typed into its box by
//              type_into_agent, so that the run loop starts it again in the
//              same conversation; refused while the agent works (busy) and
//              for an agent without an exit command or a run whose command
//              line cannot be resumed (unavailable). Typing's own refusals
//              are the restart's: draft while text is left in the box,
//              permission without a box ready. The launch words, the
//              upgrade flag and the pending restart are stored before Enter
//              is pressed, since an agent may exit at once; a refused exit
//              command puts back what they were. One typed but not seen in
//              the box (maybe-pasted) may still be sent from there: it stays
//              pending. For 6 s a watch looks whether the agent asks a
//              question instead of exiting: then the restart is cancelled,
//              the question is answered with Esc, and the next restart
//              answers permission.
//
// The launch words and the pending restart are read and written under their
// locks; the upgrade and cancelled flags are atomic. Every wait is cut short
// by the run's end.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "run/core/run_shared.h"
#include "run/requests/requests.h"

namespace mossbank::run {

// A restart counts as pending this long after it was asked for.
inline constexpr std::chrono::milliseconds kRestartWindow{60000};
// The interrupt keys go this far apart.
inline constexpr std::chrono::milliseconds kInterruptKeyGap{80};
// A two-key interrupt typed by the screen: how long a key may take to show
// on it, how often it is looked at meanwhile, and how many keys may follow
// the first.
inline constexpr std::chrono::milliseconds kInterruptAnswer{1000};
inline constexpr std::chrono::milliseconds kInterruptLook{40};
inline constexpr int kInterruptRounds = 4;
// The restart watch looks this often, this many times.
inline constexpr std::chrono::milliseconds kRestartWatchInterval{400};
inline constexpr int kRestartWatchLooks = 15;

// serve_keys_request, serve_interrupt_request and serve_restart_request are
// declared with the request worker that calls them (requests.h).

// The restart watch's body: returns when the agent exited, the restart was
// cancelled, the run stops, or the looks are over.
void watch_restart_exit(RunShared& run);

// The launch words of a restart: an empty list when `launch` is absent;
// none (refused) when it is not a list of at most 16 texts of 1 to 100
// characters from A-Z, a-z, 0-9 and "._:/=-[]".
std::optional<std::vector<std::string>> launch_words_of(const JsonValue& command);

// Whether a restart was asked for within the window, on the monotonic clock.
bool restart_pending(RunShared& run, std::chrono::steady_clock::time_point now);

}  // namespace mossbank::run
