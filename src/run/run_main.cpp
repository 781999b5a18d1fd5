// The run command's entry: options, vocation, the agent's program, running
// it by itself or preparing the village, then the run loop once per start
// of the agent (restarts included).
#include <unistd.h>

#include <chrono>
#include <variant>

#include "daemon/config.h"
#include "daemon/daemon_api.h"
#include "daemon/env_names.h"
#include "daemon/home.h"
#include "run/run.h"
#include "run/session/run_loop.h"
#include "run/start/codex_probe.h"
#include "run/start/direct.h"
#include "run/start/environment.h"
#include "run/start/messages.h"
#include "run/start/options.h"
#include "run/start/restart_loop.h"
#include "run/start/village_check.h"
#include "run/start/vocations.h"
#include "screen/agent_profiles.h"
#include "screen/agents.h"

namespace mossbank::run {

namespace {

// The health check waits at most one second, so a daemon that does not answer makes an automatic
// run go on by itself, or a run with a setup daemon pid in its environment exit with 1, rather
// than hang.
constexpr std::chrono::seconds kHealthTimeout{1};

// Reads the daemon config, or creates it. home_given is true only when the home variable is
// present in the run's environment, and it goes to ensure_config. A failure is printed with the
// path of config.json and becomes exit status 1, which the caller returns as it is.
std::variant<DaemonConfig, RunExit> config_or_exit(const RunInvocation& invocation) {
  const bool home_given = env_var(invocation.environment, env::kHome).has_value();
  Result<DaemonConfig> config = ensure_config(invocation.home_dir, home_given);
  if (!config) {
    eprint(couldnt_create_config(home_path(invocation.home_dir, "config.json"), config.status()));
    return RunExit{1};
  }
  return std::move(*config);
}

// The reason an automatic run has to run the agent by itself, if any.
std::variant<std::monostate, ByItself, RunExit> automatic_reason(const RunInvocation& invocation,
                                                                 const std::string& program_path,
                                                                 const RunOptions& options) {
  // isatty returns 1 only for a terminal. If standard input or standard output is anything else,
  // the agent runs by itself, and no config is read for the check.
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return ByItself::no_terminal;
  if (!screen::is_interactive_session(launch_argv(program_path, options.args))) {
    return ByItself::no_session;
  }
  std::variant<DaemonConfig, RunExit> config = config_or_exit(invocation);
  if (auto* exit = std::get_if<RunExit>(&config)) return *exit;
  // The checks run in this order: terminal, interactive session, config, health. A config that
  // cannot be created ends the run with its exit instead of falling back to running by itself.
  if (!daemon_get(std::get<DaemonConfig>(config).port, kHealthPath, kHealthTimeout)) {
    return ByItself::no_village;
  }
  return std::monostate{};
}

}  // namespace

// The steps run in this order: options, vocation, program lookup, village off, automatic checks,
// probe, config and village, run id, then the loop. An early step that fails returns before any
// later one runs. The outcome is RunHelp, a Status for bad options or an unknown vocation, or a
// RunExit.
RunOutcome run_main(const std::vector<std::string>& args, RunInvocation invocation) {
  OptionScan scan = scan_options(args);
  if (std::holds_alternative<RunHelp>(scan)) return RunHelp{};
  if (auto* error = std::get_if<Status>(&scan)) return *error;
  const RunOptions options = std::get<RunOptions>(std::move(scan));
  const EnvPairs& env = invocation.environment;

  std::optional<std::string> prompt;
  if (options.vocation_id) {
    Result<Vocation> found = resolve_vocation(invocation.home_dir, *options.vocation_id);
    // An unknown vocation fails with EINVAL and its text before anything is written to the home.
    if (!found) return failure(EINVAL, found.status().text);
    // The built-in vocations are written only after the asked-for vocation has resolved; a write
    // failure exits with 1.
    if (Status kept = keep_builtin_vocations(invocation.home_dir); !kept) {
      eprint(couldnt_write_vocations(vocations_folder(invocation.home_dir), kept));
      return RunExit{1};
    }
    prompt = vocation_prompt(*found);
  }

  std::optional<std::string> program_path =
      find_program(options.program, env_var(env, "PATH").value_or(""));
  if (!program_path) {
    eprint(cant_find_program(options.program));
    // 127 is the status shells give for a command not found.
    return RunExit{127};
  }
  // Used both when the village is off and for an automatic reason. The vocation prompt still
  // reaches the agent through agent_args, and the agent's own status becomes the RunExit.
  auto by_itself = [&](ByItself why) -> RunOutcome {
    note_runs_by_itself(env, why);
    return RunExit{run_agent_directly(
        *program_path, agent_args(options.program, options.args, prompt), invocation)};
  };

  if (village_off(invocation.home_dir)) {
    // With the village off, a run whose environment names a setup daemon pid cannot go on by
    // itself, so it exits with 1.
    if (setup_daemon_pid(env)) {
      eprint(kInstallNeedsVillage);
      return RunExit{1};
    }
    return by_itself(ByItself::village_off);
  }

  const bool automatic = env_is_one(env, env::kAutoRun);
  if (automatic) {
    auto reason = automatic_reason(invocation, *program_path, options);
    if (auto* exit = std::get_if<RunExit>(&reason)) return *exit;
    if (auto* why = std::get_if<ByItself>(&reason)) return by_itself(*why);
  }

  const EnvPairs agent_env = run_env_without_own(env, false);
  std::vector<std::string> agent_arguments = options.args;
  const screen::AgentProfile* agent =
      screen::agent_profile(screen::agent_name_of_program(options.program));
  // The probe runs only for a profile that asks for it, and only when codex_probe_wanted accepts
  // these arguments. Its result replaces the arguments that the loop gets, and it runs with the
  // same environment the agent will have.
  if (agent != nullptr && agent->probe_before_run && codex_probe_wanted(*agent, agent_arguments)) {
    ProbeCommand probe;
    probe.program_path = *program_path;
    probe.envp = env_entries(agent_env);
    probe.cwd = invocation.current_dir;
    agent_arguments = codex_args_after_probe(probe, std::move(agent_arguments));
  }

  // In the automatic case this reads the config a second time; automatic_reason already read it
  // once.
  std::variant<DaemonConfig, RunExit> config = config_or_exit(invocation);
  if (auto* exit = std::get_if<RunExit>(&config)) return *exit;
  // With a setup daemon pid, the village must already answer its health check. Otherwise
  // ensure_village is called, and its result is not looked at.
  if (setup_daemon_pid(env)) {
    if (!daemon_get(std::get<DaemonConfig>(config).port, kHealthPath, kHealthTimeout)) {
      eprint(kInstallVillageGone);
      return RunExit{1};
    }
  } else {
    ensure_village(invocation.home_dir, invocation.version, invocation.start_app);
  }

  std::optional<std::string> run_id = choose_run_id(env);
  if (!run_id) {
    eprint(kNoRandomForRunId);
    return RunExit{1};
  }

  // input keeps pointers to invocation and options, which live in this frame until restart_loop
  // returns. first_run starts true.
  LoopInput input;
  input.invocation = &invocation;
  input.options = &options;
  input.program_path = *program_path;
  input.run_id = *run_id;
  input.vocation_prompt = prompt;
  input.agent_args = std::move(agent_arguments);
  input.first_run = true;
  input.automatic = automatic;
  std::unique_ptr<RunCommand> command = start_run_command(invocation);
  return restart_loop(*command, invocation, options, std::move(input));
}

}  // namespace mossbank::run
