/*
 * Holds the one attached agent for the whole command, together with the state kept while an agent
 * starts: the first pending action, keys typed in the meantime, and whether the terminal hung up.
 * Every method takes the single mutex. The run loop calls start, then attach (followed by
 * called_off_done if the start was called off) or start_failed, then let_go. The signal and key
 * threads call attached_or_pend, attached_or_keep and hang_up.
 */
#include "run/session/agent_slot.h"

#include <utility>

#include "run/session/stop.h"

namespace mossbank::run {

std::optional<Attached> AgentSlot::attached() {
  MutexLock lock(mutex_);
  return agent_;
}

std::optional<Attached> AgentSlot::attached_or_pend(PendingAction action) {
  MutexLock lock(mutex_);
  return attached_or_pend_locked(action);
}

std::optional<Attached> AgentSlot::hang_up() {
  MutexLock lock(mutex_);
  hung_up_ = true;
  return attached_or_pend_locked(PendingAction::stop);
}

std::optional<Attached> AgentSlot::attached_or_pend_locked(PendingAction action) {
  if (agent_) return agent_;
  // Only the first action is kept. With SIGINT and then SIGTERM during a start, interrupt stays
  // pending; with nothing starting, nothing is kept.
  if (starting_ && pending_ == PendingAction::none) pending_ = action;
  return std::nullopt;
}

std::optional<Attached> AgentSlot::attached_or_keep(std::string_view keys) {
  MutexLock lock(mutex_);
  if (agent_) return agent_;
  if (starting_) kept_keys_.append(keys);
  return std::nullopt;
}

void AgentSlot::start() {
  MutexLock lock(mutex_);
  // What came since the last run's end, in a restart's window, is kept: a
  // signal cancels the restart when the agent attaches, keys reach it.
  starting_ = true;
  // hung_up_ is never cleared, so every later start is already pending a stop when it begins.
  if (hung_up_ && pending_ == PendingAction::none) pending_ = PendingAction::stop;
}

void AgentSlot::start_failed() {
  MutexLock lock(mutex_);
  starting_ = false;
}

std::optional<CalledOff> AgentSlot::attach(const Attached& agent, std::string& kept) {
  MutexLock lock(mutex_);
  // A called-off attach stores no agent and leaves starting_ and the kept keys as they are;
  // called_off_done clears starting_.
  if (pending_ != PendingAction::none) return CalledOff{pending_, hung_up_};
  agent_ = agent;
  starting_ = false;
  kept.swap(kept_keys_);
  return std::nullopt;
}

void AgentSlot::called_off_done() {
  MutexLock lock(mutex_);
  starting_ = false;
}

void AgentSlot::let_go(bool restarting) {
  MutexLock lock(mutex_);
  agent_.reset();
  // let_go(true) leaves starting_ set, so signals and keys in the restart's window are kept.
  starting_ = restarting;
  pending_ = PendingAction::none;
}

PendingAction AgentSlot::take_restart_window() {
  MutexLock lock(mutex_);
  const PendingAction action = std::exchange(pending_, PendingAction::none);
  if (action == PendingAction::none) return action;
  // A pending action ends the window: starting_ clears and the kept keys are dropped.
  starting_ = false;
  kept_keys_.clear();
  return action;
}

void hang_up(AgentSlot& slot) {
  // The stop runs after the slot's lock has been released, because slot.hang_up has already
  // returned.
  if (std::optional<Attached> to = slot.hang_up()) stop_or_kill_now(*to->run, HardKill::kGroup);
}

}  // namespace mossbank::run
