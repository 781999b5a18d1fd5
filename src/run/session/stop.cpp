#include "run/session/stop.h"

#include <memory>

namespace mossbank::run {

namespace {

// A signal fails only when its target is gone: nothing is left to stop.
void hard_kill(AgentProcess& agent, HardKill hard) {
  if (hard == HardKill::kGroup) {
    (void)agent.kill_group(true);
  } else {
    (void)agent.kill(true);
  }
}

}  // namespace

bool stop_agent(RunShared& run, std::chrono::nanoseconds grace, HardKill hard) {
  if (run.stopping.exchange(true)) return true;
  std::shared_ptr<AgentProcess> agent = run.agent;
  if (agent) (void)agent->kill(false);
  Waker* waker = &run.waker;  // the run joins its jobs before the waker goes
  return run.jobs.start("stop timer", [agent, waker, grace, hard] {
    if (waker->sleep_for(grace) && agent) hard_kill(*agent, hard);
  });
}

void stop_or_kill_now(RunShared& run, HardKill hard) {
  if (!stop_agent(run, kHardKillAfter, hard) && run.agent) hard_kill(*run.agent, hard);
}

}  // namespace mossbank::run
