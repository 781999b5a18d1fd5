// The run command's thread "keys": the road of a key the user types, for
// the whole command, across restarts.
//
// The thread reads the user's terminal (stdin) in reads of up to 16 KiB and
// hands each read to the attached agent (handle_user_input), or keeps it in
// the agent slot while an agent starts. On the way, the run's key filter
// (screen/key_filter.h, under the key-filter lock, hand_input.h) removes what
// is not a key and holds back the start of a sequence (take_user_keys), and
// the terminal's colour answers go to the village (colours.h). The order
// depends on an Enter among the keys:
// - without one, the keys are written to the agent's pseudo-terminal
//   (AgentInput) first, and only then are the colour answers sent and the
//   keys counted (count_user_keys), so that a keystroke never waits for the
//   count's approval test;
// - with one, the colour answers are sent and the keys counted first, and an
//   Enter that submits a line typed by hand tells the village the line as
//   the box shows it (new_conversation.h); the keys are written after that,
//   before the agent can take the line.
// A read that leaves no key (only colour answers) is not written at all.
//
// A lone Esc at a read's end may begin a sequence: the filter holds it, and
// the thread's wait ends when it is due (kLoneEscWait), when it goes to the
// agent as the Esc key. A read that ends with the terminal gone is a hang-up
// (agent_slot.h).
#pragma once

#include <unistd.h>

#include <atomic>
#include <optional>
#include <string_view>

#include "base/status.h"
#include "base/unique_fd.h"
#include "run/core/run_shared.h"
#include "run/session/agent_slot.h"
#include "screen/key_filter.h"

namespace mossbank::run {

// The user's keys through the run's filter, in two halves: the keys are
// written to the agent between them.
screen::TakenKeys take_user_keys(RunShared& run, std::string_view bytes,
                                 screen::KeyClock::time_point now);
// Counts what was taken; true when it submitted a line typed by hand.
bool count_user_keys(RunShared& run, const screen::TakenKeys& taken);

// When the user's held lone Esc is due to go as the Esc key; none when none
// is held.
std::optional<screen::KeyClock::time_point> user_esc_deadline(RunShared& run);

// At or after the deadline, the held Esc as the Esc key (else empty). An Esc
// that went by itself leaves no draft, as while it was held.
screen::FilteredKeys release_user_esc(RunShared& run, screen::KeyClock::time_point now);

// One read of the user's terminal on its way to the attached agent.
void handle_user_input(RunShared& run, AgentInput& input, std::string_view bytes);

class KeysThread {
 public:
  // Reads `input_fd` (stdin; tests give a pipe) for the agents of `slot`.
  explicit KeysThread(AgentSlot& slot, int input_fd = STDIN_FILENO);
  KeysThread(const KeysThread&) = delete;
  KeysThread& operator=(const KeysThread&) = delete;

  // The thread's body: until the input ends, or `done` is set and the
  // thread woken.
  Status run(const std::atomic<bool>& done);
  // Wakes the thread: a held Esc may be due (an agent attached with keys
  // kept for it), or the command ends.
  void wake();

 private:
  int timeout_ms();
  void release_held_esc();
  void drain_wake();

  AgentSlot& slot_;
  const int input_fd_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
};

}  // namespace mossbank::run
