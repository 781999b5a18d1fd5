/*
 * Finds a Node-based command-line program beside the running executable and hands work to it,
 * either by replacing this process or by spawning it and waiting. find_node_cli walks up from the
 * executable's path. If a mossbank.cjs sits two folders up, the code treats it as an application
 * bundle and runs the bundle's own program with the env::kElectronRunAsNode variable set.
 * Otherwise a mossbank.js there is run with node. run_node_cli execs the result with the caller's
 * arguments. start_app spawns it with "start --no-open", all three standard streams on /dev/null,
 * and reports whether it exited with status 0.
 */
#include "cli/node_cli.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "daemon/env_names.h"
#include "daemon/home.h"
#include "platform/platform.h"
#include "platform/process.h"

extern char** environ;

namespace mossbank::cli {

namespace {

// The parent folder, as a path's components go: none for a path with no
// parent ("/" or a bare name).
std::optional<std::string> parent_of(const std::string& path) {
  // Trailing slashes are dropped first, so "/a/b/" gives "/a". A bare "x" gives "" and "/x" gives
  // "/", while "/" and "" give no parent.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return std::nullopt;
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::string();  // relative bare name: parent ""
  if (slash == 0) return std::string("/");
  std::string parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

// The pointers point into the strings of parts, so parts must outlive the result and stay
// unchanged. The trailing nullptr ends the list, as exec and posix_spawn require.
std::vector<char*> c_argv(std::vector<std::string>& parts) {
  std::vector<char*> out;
  for (auto& s : parts) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> command_of(const NodeCliLaunch& launch,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> cmd{launch.program, launch.script};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

}  // namespace

bool path_is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Example: an executable at X/Contents/Resources/app/bin/mossbank gives top
// X/Contents/Resources/app. If that folder holds mossbank.cjs, the program
// X/Contents/MacOS/Mossbank is tried first and X/Contents/Mossbank.exe second.
std::optional<NodeCliLaunch> find_node_cli(
    const std::string& executable, const std::function<bool(const std::string&)>& path_exists) {
  auto bin = parent_of(executable);
  // A bare name has the parent "", so an executable found without any folder never leads to a
  // lookup.
  if (!bin || bin->empty()) return std::nullopt;
  auto top = parent_of(*bin);
  if (!top || top->empty()) return std::nullopt;
  std::string cjs = home_path(*top, "mossbank.cjs");
  if (path_exists(cjs)) {
    auto up = parent_of(*top);
    // Both folders above top must exist and be non-empty, or no bundle program can be named.
    auto contents = up && !up->empty() ? parent_of(*up) : std::nullopt;
    if (!contents || contents->empty()) return std::nullopt;
    for (const std::string& program : {home_path(home_path(*contents, "MacOS"), "Mossbank"),
                                       home_path(*contents, "Mossbank.exe")}) {
      if (path_exists(program)) return NodeCliLaunch{program, cjs, true};
    }
    return std::nullopt;
  }
  std::string js = home_path(*top, "mossbank.js");
  // The program "node" is a bare name, so execvp and posix_spawnp search PATH for it.
  if (path_exists(js)) return NodeCliLaunch{"node", js, false};
  return std::nullopt;
}

void run_node_cli(const std::vector<std::string>& args) {
  // An unknown own path becomes "", which find_node_cli rejects, so the message then names an
  // empty path.
  std::string exe = platform::own_executable_path().value_or("");
  auto launch = find_node_cli(exe, path_is_file);
  if (!launch) {
    std::fprintf(stderr,
                 "mossbank: no Node CLI beside %s to run this command (mossbank.cjs or "
                 "mossbank.js in its parent folder).\n",
                 exe.c_str());
    return;
  }
  std::vector<std::string> cmd = command_of(*launch, args);
  if (launch->run_as_node) setenv(env::kElectronRunAsNode, "1", 1);
  // exec discards stdio buffers, so pending output would be lost without this flush.
  std::fflush(stdout);
  std::vector<char*> argv = c_argv(cmd);
  // The Node program must not inherit the tool's ignored SIGPIPE.
  platform::reset_signals_for_exec();
  execvp(argv[0], argv.data());
  // errno is saved before unsetenv and fprintf can overwrite it. Execution reaches here only when
  // execvp failed.
  int err = errno;
  if (launch->run_as_node) unsetenv(env::kElectronRunAsNode);
  std::fprintf(stderr, "mossbank: the Node CLI didn't start: %s\n", std::strerror(err));
}

bool start_app() {
  std::string exe = platform::own_executable_path().value_or("");
  auto launch = find_node_cli(exe, path_is_file);
  if (!launch) return false;
  std::vector<std::string> cmd = command_of(*launch, {"start", "--no-open"});
  std::vector<char*> argv = c_argv(cmd);

  // The child gets an explicit environment: a copy of environ without any existing entry for this
  // variable, plus the variable set to "1" when the bundle's program runs. The '=' check keeps
  // variables whose names merely begin with the same text.
  const std::string_view run_as_node = env::kElectronRunAsNode;
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (launch->run_as_node && entry.starts_with(run_as_node) &&
        entry.substr(run_as_node.size()).starts_with('='))
      continue;
    env_text.emplace_back(entry);
  }
  if (launch->run_as_node) env_text.push_back(std::string(run_as_node) + "=1");
  std::vector<char*> envp = c_argv(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is opened read-only on /dev/null, and descriptors 1 and 2 are opened write-only
  // there.
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Every signal at its default and an empty mask: the tool ignores SIGPIPE,
  // and the application would inherit that.
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attrs, &all);
  posix_spawnattr_setsigmask(&attrs, &none);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attrs, argv.data(), envp.data());
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero rc means the spawn itself failed, for example when node is not on PATH, and no child
  // exists to wait for.
  if (rc != 0) return false;
  int status = 0;
  // The wait is retried when a signal interrupts it; any other error gives up and reports failure.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // Success only when the child exited normally with 0; death by a signal counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace mossbank::cli
