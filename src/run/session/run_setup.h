// What the run loop prepares before and as the agent starts: the launch (the
// agent's session, which agent it is, the command and environment it starts
// with, at the size of size.h), the object the run registers with, and the
// run's shared state once the agent has started.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "run/core/pty_agent.h"
#include "run/core/run_shared.h"
#include "run/run.h"
#include "run/session/run_loop.h"
#include "screen/session_ids.h"

namespace mossbank::run {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The captured pairs less the wrapper's own variables, with MOSSBANK_RUN_ID
// (unless MOSSBANK_RUN_PANEL_SHELL is "1": then an inherited one passes and
// none is added) and TERM=xterm-256color when there is no TERM.
EnvPairs agent_environment_pairs(const EnvPairs& pairs, const std::string& run_id);

// What one run of the agent starts from: its session, the recognised agent
// (looked up once, here) and the command that starts it in a
// pseudo-terminal of its size.
struct Launch {
  screen::RunSession session;
  RunAgent agent;
  AgentCommand command;
};

// The launch of this run; none when no session id could be made (no random
// source).
std::optional<Launch> prepare_launch(const LoopInput& in);

struct RegistrationInput {
  const RunInvocation* invocation = nullptr;
  std::string command;  // the program as typed
  std::string run_id;
  std::optional<uint32_t> child_pid;
  bool restartable = false;
  const screen::AgentProfile* agent = nullptr;  // the recognised agent's row
  bool stdout_terminal = false;
  bool interactive = false;  // is_interactive
  std::optional<std::string> vocation_id;
  std::optional<std::string> session_id;
};

// The registration object, keys in the daemon's order.
JsonValue build_registration(const RegistrationInput& in);

// The state of the run of the agent that `launch` started: what it
// registers with, whose size it has, and its poster. Before any worker starts.
std::shared_ptr<RunShared> build_run(const LoopInput& in, const Launch& launch,
                                     const StartedAgent& started);

}  // namespace mossbank::run
