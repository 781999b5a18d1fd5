// The run loop: one run of the agent from its start to its end (run_loop.h).
// The threads it starts and the locks they share are mapped in
// run_shared.h; what it prepares is in run_setup.h.
#include "run/session/run_loop.h"

#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/daemon_api.h"
#include "daemon/home.h"
#include "platform/platform.h"
#include "platform/terminal_mode.h"
#include "run/core/pty_agent.h"
#include "run/core/run_shared.h"
#include "run/link/link.h"
#include "run/link/output_stream.h"
#include "run/link/posts.h"
#include "run/requests/keys_requests.h"
#include "run/session/agent_slot.h"
#include "run/session/commands.h"
#include "run/session/keys_thread.h"
#include "run/session/mirror.h"
#include "run/session/pump.h"
#include "run/session/run_setup.h"
#include "run/session/run_threads.h"
#include "run/session/signal_thread.h"
#include "run/session/terminal_reset.h"
#include "run/session/watches.h"
#include "run/start/direct.h"
#include "run/start/environment.h"
#include "run/start/messages.h"
#include "run/start/options.h"

namespace mossbank::run {

namespace {

RestartState restart_state_of(PendingAction pending) {
  return pending == PendingAction::interrupt ? RestartState::interrupted : RestartState::terminated;
}

LoopResult end_with(uint8_t code, bool from_wrapper) {
  LoopResult r;
  r.exit_code = code;
  r.code_from_wrapper = from_wrapper;
  return r;
}

// No stream opens from now, the link and the mirror leave, every timed wait
// is woken.
void announce_end(RunShared& run) {
  run.stopping.store(true);
  {
    MutexLock lock(run.stream.mutex);
    run.stream.publisher.closed = true;
  }
  stop_link(run.link, run.waker);
  run.waker.end();
}

class RunCommandImpl final : public RunCommand {
 public:
  RunCommandImpl();
  LoopResult run_loop(const LoopInput& input) override;

 private:
  // A thread of the command failed: the attached run notes it, or, with
  // none, it is told at once.
  void command_thread_failed(std::string_view name, std::string_view why);

  // The steps of run_loop, in their order.
  struct Ending {
    std::optional<std::string> end_reason;  // a failed worker ended the run
    std::optional<RestartRequest> restart;
  };
  std::optional<StartedAgent> start_or_fall_back(const LoopInput& in, const Launch& launch,
                                                 LoopResult& result);
  // A result when a stop or an interrupt came while the agent started.
  std::optional<LoopResult> attach(const LoopInput& in, const std::shared_ptr<RunShared>& run,
                                   const StartedAgent& started);
  void start_threads(RunThreads& threads, const std::shared_ptr<RunShared>& run,
                     const RunInvocation& inv, const StartedAgent& started,
                     PumpControl& pump_control);
  Ending weigh_restart(RunShared& run);
  void give_back_terminal(RunShared& run, platform::RawMode& raw);
  RestartState restart_window(bool restarting);
  void take_off_daemon(RunShared& run, const LoopInput& in, bool restarting);
  LoopResult report(RunShared& run, Ending& ending, int32_t code, RestartState window);

  AgentSlot slot_;
  SharedOutput user_terminal_{STDOUT_FILENO};
  RunSignals signals_;
  KeysThread keys_{slot_};
  std::atomic<bool> done_{false};
  // Where a run that is being restarted stayed registered.
  std::optional<Route> restart_route_;
  // The signals and keys threads. Last, so that they are joined (the
  // command's end sets `done_` and wakes both) before what they use goes.
  RunThreads command_threads_{[this] {
    done_.store(true);
    signals_.wake();
    keys_.wake();
  }};
};

RunCommandImpl::RunCommandImpl() {
  auto failed = [this](std::string_view name, std::string_view why) {
    command_thread_failed(name, why);
  };
  command_threads_.start(
      "signals", [this] { return run_signal_loop(signals_, slot_, done_); }, failed);
  command_threads_.start(
      "keys", [this] { return keys_.run(done_); }, failed);
}

void RunCommandImpl::command_thread_failed(std::string_view name, std::string_view why) {
  if (std::optional<Attached> to = slot_.attached()) {
    note_worker_failed(*to->run, name, why);
    return;
  }
  eprint("mossbank run: its " + std::string(name) + " failed: " + std::string(why) +
         "; the run went on.\n");
}

std::optional<StartedAgent> RunCommandImpl::start_or_fall_back(const LoopInput& in,
                                                               const Launch& launch,
                                                               LoopResult& result) {
  const RunInvocation& inv = *in.invocation;
  slot_.start();
  Result<StartedAgent> started = start_agent(launch.command);
  if (started) return std::move(*started);
  const std::string error = os_error_text(started.status());
  slot_.start_failed();
  if (in.automatic) {
    note_runs_by_itself(inv.environment, ByItself::no_start, error);
    const RunOptions& options = *in.options;
    result = end_with(
        run_agent_directly(in.program_path,
                           agent_args(options.program, in.agent_args, in.vocation_prompt), inv),
        true);
    return std::nullopt;
  }
  eprint("mossbank run: the agent didn't start: " + error + "\n");
  result = end_with(1, true);
  return std::nullopt;
}

std::optional<LoopResult> RunCommandImpl::attach(const LoopInput& in,
                                                 const std::shared_ptr<RunShared>& run,
                                                 const StartedAgent& started) {
  std::string kept;
  const Attached agent{run, started.process, started.input};
  if (std::optional<CalledOff> off = slot_.attach(agent, kept)) {
    const HardKill hard = off->hung_up ? HardKill::kGroup : HardKill::kAgent;
    // As the village's stop: an agent that ignores SIGHUP is killed after the grace.
    stop_or_kill_now(*run, hard);
    started.process->wait();
    run->waker.end();
    run->jobs.join_all();
    // A restart that a signal cancelled takes the run off the daemon.
    if (std::optional<Route> route = std::exchange(restart_route_, std::nullopt);
        route && !village_off(in.invocation->home_dir))
      (void)send_run_request(run->link, *route, "DELETE", run_path(in.run_id), nullptr);
    LoopResult r = end_with(1, true);
    r.restart_state = restart_state_of(off->action);
    slot_.called_off_done();
    return r;
  }
  if (!kept.empty()) {
    handle_user_input(*run, *started.input, kept);
    keys_.wake();  // its timed wait may now have a lone Esc to let go
  }
  return std::nullopt;
}

void RunCommandImpl::start_threads(RunThreads& threads, const std::shared_ptr<RunShared>& run,
                                   const RunInvocation& inv, const StartedAgent& started,
                                   PumpControl& pump_control) {
  // A watch that fails leaves the run going; the output pump ends it.
  auto goes_on = [run](std::string_view name, std::string_view why) {
    note_worker_failed(*run, name, why);
  };
  auto ends_run = [run](std::string_view name, std::string_view why) {
    note_worker_stopped(*run, name, why);
  };
  if (auto pid = setup_daemon_pid(inv.environment)) {
    threads.start(
        "daemon watch",
        [run, pid = *pid] {
          watch_daemon_pid(*run, static_cast<uint32_t>(pid),
                           [](uint32_t p) { return pid_gone(static_cast<int32_t>(p)); });
          return ok_status();
        },
        goes_on);
  }
  if (auto exe = platform::own_executable_path()) {
    if (auto bundle = app_bundle_of(*exe))
      threads.start(
          "update watch",
          [run, bundle = *bundle] {
            watch_bundle_update(*run, bundle, detach_from_village);
            return ok_status();
          },
          goes_on);
  }
  platform::mark_agent_output();
  threads.start(
      "output",
      [this, run, &pump_control, master = started.master, input = started.input] {
        run_output_pump(run, master, input, pump_control, user_terminal_);
        return ok_status();
      },
      ends_run);
  threads.start(
      "village's commands",
      [run] {
        LinkSettings settings;
        settings.handle = [&r = *run](const LinkEvent& event) { return handle_command(r, event); };
        return run_link(run->link, run->registration, run->waker, settings);
      },
      goes_on);
  threads.start(
      "screen",
      [run] {
        run_mirror(run);
        return ok_status();
      },
      goes_on);
}

RunCommandImpl::Ending RunCommandImpl::weigh_restart(RunShared& run) {
  Ending ending;
  ending.end_reason =
      run.notes.update([](WorkerNotes& notes) { return std::exchange(notes.end_reason, {}); });
  const std::optional<PendingRestart> pending = run.pending_restart.exchange(std::nullopt);
  const bool upgrade = run.upgrade_requested.exchange(false);
  // A stop from the village cancels a restart asked for before it.
  if (!ending.end_reason && pending && !run.stopping.load() &&
      std::chrono::steady_clock::now() - pending->requested_mono <= kRestartWindow) {
    RestartRequest r;
    r.session_id = pending->session_id;
    r.upgrade = upgrade;
    r.launch_words = run.launch_words.exchange({});
    ending.restart = std::move(r);
  }
  return ending;
}

void RunCommandImpl::give_back_terminal(RunShared& run, platform::RawMode& raw) {
  raw.restore();
  if (!run.has_own_terminal.load()) return;
  std::string reset;
  {
    MutexLock lock(run.screen.mutex);
    reset = end_reset(run.screen.terminal);
  }
  user_terminal_.write(reset);
}

RestartState RunCommandImpl::restart_window(bool restarting) {
  // A signal since the agent ended cancels the restart; one that comes
  // later is taken when the next agent attaches.
  if (!restarting) return RestartState::none;
  const PendingAction action = slot_.take_restart_window();
  if (action == PendingAction::none) return RestartState::none;
  return restart_state_of(action);
}

void RunCommandImpl::take_off_daemon(RunShared& run, const LoopInput& in, bool restarting) {
  // Taken off the daemon with the route it registered with: the link's own
  // teardown has cleared the live one.
  restart_route_.reset();
  if (restarting && !run.link.closed.load()) restart_route_ = registered_route(run.link);
  if (!restarting && !run.link.closed.load() && !village_off(in.invocation->home_dir)) {
    if (auto route = registered_route(run.link))
      (void)send_run_request(run.link, *route, "DELETE", run_path(in.run_id), nullptr);
  }
}

LoopResult RunCommandImpl::report(RunShared& run, Ending& ending, int32_t code,
                                  RestartState window) {
  for (const std::string& note : run.notes.copy().failures)
    eprint("mossbank run: " + note + "; the run went on.\n");
  if (ending.end_reason) {
    eprint("mossbank run: " + *ending.end_reason + "; the run ended.\n");
    return end_with(1, true);
  }
  LoopResult result;
  result.exit_code = static_cast<uint8_t>(code & 0xFF);
  result.restart = std::move(ending.restart);
  result.restart_state = window;
  return result;
}

LoopResult RunCommandImpl::run_loop(const LoopInput& in) {
  const std::optional<Launch> launch = prepare_launch(in);
  if (!launch) {
    eprint("mossbank run: the agent didn't start: no random source\n");
    return end_with(1, true);
  }

  LoopResult not_started;
  const std::optional<StartedAgent> started_or = start_or_fall_back(in, *launch, not_started);
  if (!started_or) return not_started;
  const StartedAgent& started = *started_or;

  std::shared_ptr<RunShared> run = build_run(in, *launch, started);
  if (std::optional<LoopResult> cancelled = attach(in, run, started)) return *cancelled;

  PumpControl pump_control;
  // Declared after what the threads borrow, so that on a path that skips
  // the run's end the agent is killed and the threads joined before those go.
  RunThreads threads([&] {
    if (!pump_control.exited()) {
      (void)started.process->kill(true);  // fails only when the agent is gone
      started.process->wait();
      pump_control.agent_exited();
    }
    announce_end(*run);
  });
  start_threads(threads, run, *in.invocation, started, pump_control);

  platform::RawMode raw;
  const int32_t code = started.process->wait();
  pump_control.agent_exited();

  Ending ending = weigh_restart(*run);
  const bool restarting = ending.restart.has_value();
  slot_.let_go(restarting);

  threads.join("output");  // all of the agent's output has reached stdout
  // The user's terminal comes back before anything waits on the daemon.
  give_back_terminal(*run, raw);

  announce_end(*run);
  threads.join_all();  // the link before the DELETE: no registration can follow it
  run->poster.reset();
  // The stream's last output and its end reach the daemon (bounded) before
  // the DELETE: a daemon may drop a run's streams when it is taken off.
  finish_output_stream(run->stream);
  const RestartState window = restart_window(restarting);
  take_off_daemon(*run, in, restarting && window == RestartState::none);
  run->jobs.join_all();
  return report(*run, ending, code, window);
}

}  // namespace

std::unique_ptr<RunCommand> start_run_command(const RunInvocation&) {
  return std::make_unique<RunCommandImpl>();
}

}  // namespace mossbank::run
