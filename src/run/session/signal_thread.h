// The run command's thread "signals": turns the signals the run's handlers
// mark (platform/signals.h) into actions on the attached agent, for the
// whole command, across restarts.
//
// A window change gives the agent the size the size rules pick (size.h),
// Ctrl-C interrupts it, a termination ends it softly (SIGHUP), and a
// hang-up of the user's terminal stops it as the village's `stop` does
// (hang_up, agent_slot.h). While an agent is starting, the first interrupt
// or stop waits in the slot for its attach.
//
// The thread drains the wake socket once, then takes every pending mark in
// signal order and acts on it; with none set it sleeps on the wake socket.
// It leaves once the command's `done` is set (RunSignals::wake wakes it).
#pragma once

#include <atomic>

#include "base/status.h"
#include "base/unique_fd.h"
#include "run/session/agent_slot.h"

namespace mossbank::run {

// The run's signal handlers and the wake socket they write to, installed for
// the object's life (the handlers that restore the user's terminal on a
// fatal signal stay).
class RunSignals {
 public:
  RunSignals();
  ~RunSignals();
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  // The end the signal thread reads; -1 when no socket could be made (then
  // no handler was installed either).
  int wake_fd() const { return wake_read_.get(); }
  // Wakes the signal thread, as a signal would.
  void wake();

 private:
  UniqueFd wake_read_;
  UniqueFd wake_write_;
};

// Acts on one signal taken from the handlers' marks.
void act_on_signal(AgentSlot& slot, int sig);

// The thread's body.
Status run_signal_loop(const RunSignals& signals, AgentSlot& slot, const std::atomic<bool>& done);

}  // namespace mossbank::run
