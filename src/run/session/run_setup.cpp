/*
 * Builds what one run of the agent starts from and the state it runs with. prepare_launch settles
 * the session id, recognises the agent from the typed words and fills the command and environment
 * that start it in a pseudo-terminal. Once the agent has started, build_run takes its process and
 * input. It also builds the registration object through build_registration and makes the poster.
 * It stores all of these in a new RunShared before any worker thread is started.
 */
#include "run/session/run_setup.h"

#include <unistd.h>

#include "daemon/daemon_api.h"
#include "daemon/env_names.h"
#include "run/link/output_stream.h"
#include "run/link/posts.h"
#include "run/session/size.h"
#include "run/start/environment.h"
#include "run/start/options.h"
#include "run/start/resume.h"
#include "screen/agent_profiles.h"
#include "screen/agents.h"

namespace mossbank::run {

// Passing !panel_shell drops an inherited run id only when a new one is appended after the kept
// pairs, so their order is unchanged; with a panel shell the inherited one passes and none is
// added.
EnvPairs agent_environment_pairs(const EnvPairs& pairs, const std::string& run_id) {
  const bool panel_shell = env_var(pairs, env::kRunPanelShell) == "1";
  EnvPairs out = run_env_without_own(pairs, !panel_shell);
  if (!panel_shell) out.emplace_back(env::kRunId, run_id);
  // Checked on `out`, after the wrapper's own variables are removed, so a TERM the user set is
  // kept.
  if (!env_var(out, "TERM")) out.emplace_back("TERM", "xterm-256color");
  return out;
}

std::optional<Launch> prepare_launch(const LoopInput& in) {
  const RunInvocation& inv = *in.invocation;
  const RunOptions& options = *in.options;

  // Claude Code takes only a UUID as its session id: a run id that is not
  // one gives the agent a fresh UUID instead, and that is the session.
  std::string session_uuid = in.run_id;
  // Only the session gets the fresh UUID: the environment at 437 still carries in.run_id, so the
  // two can differ.
  if (!screen::is_session_id(session_uuid)) {
    std::optional<std::string> fresh = screen::new_session_id();
    if (!fresh) return std::nullopt;
    session_uuid = *fresh;
  }
  Launch launch;
  launch.session = screen::run_session(
      options.program, agent_args(options.program, in.agent_args, in.vocation_prompt),
      session_uuid);

  auto [cols, rows] = initial_size(inv);

  // Recognition sees the program as typed plus the session's arguments, so a script run through an
  // interpreter can still be recognised by its arguments.
  std::vector<std::string> words = {options.program};
  words.insert(words.end(), launch.session.args.begin(), launch.session.args.end());
  launch.agent = RunAgent(screen::agent_of_command_line(words),
                          screen::agent_name_of_program(options.program));

  AgentCommand& command = launch.command;
  command.path = in.program_path;
  // argv[0] is the resolved program path, while the typed name is used only for recognition and
  // the registration.
  command.argv = {in.program_path};
  command.argv.insert(command.argv.end(), launch.session.args.begin(), launch.session.args.end());
  command.environment = agent_environment_pairs(inv.environment, in.run_id);
  command.cwd = inv.current_dir;
  command.cols = cols;
  command.rows = rows;
  return launch;
}

// Keys are emitted in insertion order, which is the daemon's order. Optional keys are simply left
// out. villageOwned needs MOSSBANK_VILLAGE_TERMINAL to be exactly "1", or the run-as value or host
// to equal the run id.
JsonValue build_registration(const RegistrationInput& in) {
  const EnvPairs& env = in.invocation->environment;
  const auto run_as = env_var(env, env::kRunAs);
  const auto host = run_host(env);

  JsonValue r = JsonValue::object();
  r["runId"] = in.run_id;
  r["command"] = in.command;
  r["cwd"] = in.invocation->current_dir;
  r["pid"] = in.invocation->pid;
  r["villageOwned"] =
      env_var(env, env::kVillageTerminal) == "1" || run_as == in.run_id || host == in.run_id;
  r["wrapperVersion"] = in.invocation->version;
  r["wrapperApi"] = kApiLevel;
  r["input"] = true;
  r["interrupt"] = true;
  if (in.child_pid) r["childPid"] = *in.child_pid;
  if (env_var(env, env::kRunPanelShell) == "1") r["panelShell"] = true;
  if (in.restartable) {
    r["restart"] = true;
    r["upgrade"] = true;
  }
  if (in.agent != nullptr && in.agent->receipts) r["receipts"] = true;
  r["binding"] = true;
  r["stream"] = true;
  // A wrapper without a terminal on stdout offers resize; one with its own terminal does not.
  if (!in.stdout_terminal) r["resize"] = true;
  r["startedAt"] = in.invocation->started_at_ms;
  r["lines"] = true;
  if (host || in.interactive) r["resizable"] = true;
  // An empty vocation id is left out just like an absent one.
  if (in.vocation_id && !in.vocation_id->empty()) r["vocationId"] = *in.vocation_id;
  if (in.session_id) r["sessionId"] = *in.session_id;
  return r;
}

std::shared_ptr<RunShared> build_run(const LoopInput& in, const Launch& launch,
                                     const StartedAgent& started) {
  const RunInvocation& inv = *in.invocation;
  const RunOptions& options = *in.options;
  // Read once and used both for the registration and for has_own_terminal, so the daemon and the
  // terminal reset agree.
  const bool stdout_terminal = isatty(STDOUT_FILENO) != 0;
  RegistrationInput reg;
  reg.invocation = &inv;
  reg.command = options.program;
  reg.run_id = in.run_id;
  reg.child_pid = started.process->process_id();
  reg.agent = launch.agent.profile;
  // The resume arguments are built only to see that they can be; the result is discarded.
  reg.restartable = exit_command(launch.agent.profile).has_value() &&
                    resume_args(options.program, launch.session.args, "x", {}).has_value();
  reg.stdout_terminal = stdout_terminal;
  reg.interactive = is_interactive(stdout_terminal, inv.environment);
  reg.vocation_id = options.vocation_id;
  reg.session_id = launch.session.session_id;

  auto run = std::make_shared<RunShared>(launch.command.cols, launch.command.rows, inv.home_dir,
                                         in.run_id);
  run->agent = started.process;
  run->input = started.input;
  run->recognised = launch.agent;
  run->registration.exchange(build_registration(reg));
  run->restartable = reg.restartable;
  run->has_own_terminal.store(stdout_terminal);
  // The size record's own_terminal follows is_interactive, not bare isatty.
  run->size.update([&](SizeRecord& size) { size.own_terminal = reg.interactive; });
  // The callback holds a raw pointer: the poster lives inside the run, so a shared_ptr here would
  // keep the run alive through itself.
  run->poster = std::make_unique<Poster>(
      run->link, [run = run.get()](std::string_view name, std::string_view why) {
        note_worker_failed(*run, name, why);
      });
  apply_stream_test_hook(run->stream.streams, inv.environment);
  return run;
}

}  // namespace mossbank::run
