// The run loop and the record that outlives it (the contract, RunCommand,
// is run/start/run_command.h).
//
// RunCommand lives for a whole `run` command. start_run_command installs the
// signal handlers and starts the signal and keys threads, which serve every
// run of the agent (restarts included); run_loop() runs the agent once in a
// pseudo-terminal and returns when it has ended, the user's terminal restored
// and the run taken off the daemon (unless a restart follows). The
// destructor stops and joins the two threads.
#pragma once

#include <memory>

#include "run/run.h"
#include "run/start/run_command.h"

namespace mossbank::run {

// Installs the signal handlers and starts the signal and keys threads:
// the run command, for as long as the `run` command lives.
std::unique_ptr<RunCommand> start_run_command(const RunInvocation& invocation);

}  // namespace mossbank::run
