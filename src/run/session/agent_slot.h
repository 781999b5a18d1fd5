// The agent slot: what the signals and keys threads act on, for the whole
// `run` command, across restarts.
//
// The run loop fills the slot when an agent attaches and empties it once the
// agent has exited. While an agent is starting (and in a restart's window)
// the slot keeps what comes meanwhile for the attach: the first signal's
// action and the user's keys. A hang-up of the user's terminal holds for the
// rest of the command. The threads borrow the attached agent under the
// slot's lock and act on it after letting go.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/threads.h"
#include "run/core/pty_agent.h"
#include "run/core/run_shared.h"

namespace mossbank::run {

// What a signal asks of an agent that is still starting.
enum class PendingAction { none, interrupt, stop };

// The attached agent, as a thread borrows it.
struct Attached {
  std::shared_ptr<RunShared> run;
  std::shared_ptr<AgentProcess> agent;
  std::shared_ptr<AgentInput> input;
};

// A start that a signal (or a hang-up) called off before the agent attached.
struct CalledOff {
  PendingAction action = PendingAction::none;
  bool hung_up = false;  // the agent's whole process group is to go
};

class AgentSlot {
 public:
  // The agent, when one is attached.
  std::optional<Attached> attached() EXCLUDES(mutex_);
  // The agent, when one is attached; otherwise, while one is starting, the
  // first action asked for is kept for the attach.
  std::optional<Attached> attached_or_pend(PendingAction action) EXCLUDES(mutex_);
  // The same for a hang-up of the user's terminal, which also holds for
  // every later start: the action is a stop.
  std::optional<Attached> hang_up() EXCLUDES(mutex_);
  // The agent, when one is attached; otherwise, while one is starting, the
  // keys are kept for the attach (and dropped when none is).
  std::optional<Attached> attached_or_keep(std::string_view keys) EXCLUDES(mutex_);

  // The run loop, around one agent's life. An agent is starting: after a
  // hang-up a stop waits for it at once.
  void start() EXCLUDES(mutex_);
  // The agent did not start.
  void start_failed() EXCLUDES(mutex_);
  // The agent attaches, and the keys kept while it started are given back;
  // or nothing attaches, because a signal called the start off.
  std::optional<CalledOff> attach(const Attached& agent, std::string& kept) EXCLUDES(mutex_);
  // The start that attach called off is over.
  void called_off_done() EXCLUDES(mutex_);
  // The agent has exited; when a restart follows, the next one is starting.
  void let_go(bool restarting) EXCLUDES(mutex_);
  // In a restart's window: the action of a signal since the agent exited,
  // which cancels the restart (and drops the keys kept for it); none when
  // no signal came.
  PendingAction take_restart_window() EXCLUDES(mutex_);

 private:
  std::optional<Attached> attached_or_pend_locked(PendingAction action) REQUIRES(mutex_);

  Mutex mutex_;
  std::optional<Attached> agent_ GUARDED_BY(mutex_);
  bool starting_ GUARDED_BY(mutex_) = false;
  PendingAction pending_ GUARDED_BY(mutex_) = PendingAction::none;
  std::string kept_keys_ GUARDED_BY(mutex_);  // typed while the agent was starting
  bool hung_up_ GUARDED_BY(mutex_) = false;   // the user's terminal hung up
};

// The user's terminal hung up: SIGHUP came, or the keys' read ended with the
// terminal gone (the SIGHUP goes to the terminal's session leader, which
// need not be this process). The agent is stopped as the village's `stop`
// stops it, so that one that ignores SIGHUP is killed after the grace (its
// whole process group) and the run ends, DELETE included. An agent started
// later in the command is stopped as it attaches.
void hang_up(AgentSlot& slot);

}  // namespace mossbank::run
