/*
 * Finds and starts the successor for an upgrade hand-over. handover_candidates builds the
 * successor's command line once. It offers a native binary first, when the switch allows: the one
 * named in rust-cli.json if that passes checks, else this executable. It then offers the Node
 * program found by walking up from this executable. try_upgrade_handover execs each candidate in
 * turn with the environment from handover_environment, and it returns only when every exec failed.
 * parse_path, join_path and go_up work on path text only and never touch the filesystem.
 */
#include "run/start/upgrade.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "daemon/home.h"
#include "platform/process.h"
#include "daemon/env_names.h"

namespace mossbank::run {

namespace {

// A path as its components; "." components and repeated "/" drop out.
struct PathParts {
  bool absolute = false;
  // The parts are views into the parsed string, so that string must outlive the PathParts.
  std::vector<std::string_view> parts;
};

PathParts parse_path(std::string_view path) {
  PathParts out;
  out.absolute = path.starts_with('/');
  size_t pos = 0;
  // "<=" lets a path that ends in "/" still end the loop through the npos break. For example,
  // "/a//./b/" gives absolute with parts {a, b}.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view part = path.substr(pos, slash == std::string_view::npos ? slash : slash - pos);
    if (!part.empty() && part != ".") out.parts.push_back(part);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return out;
}

std::string join_path(const PathParts& p) {
  // An absolute path with no parts joins as "/", and a relative one with none joins as "".
  std::string out = p.absolute ? "/" : "";
  for (size_t i = 0; i < p.parts.size(); ++i) {
    if (i > 0) out += '/';
    out += p.parts[i];
  }
  return out;
}

// Goes up `levels` directories; false when a level is missing.
bool go_up(PathParts& p, size_t levels) {
  for (size_t i = 0; i < levels; ++i) {
    // Text only: a ".." part is popped like any name. Callers that care reject ".." first.
    if (p.parts.empty()) return false;
    p.parts.pop_back();
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the named native tool sits where an installer puts it: an
// absolute ".../cli/bin/mossbank" path without "..".
bool binary_path_acceptable(const std::string& binary, const std::string& own) {
  PathParts p = parse_path(binary);
  if (!p.absolute || p.parts.size() < 3) return false;
  for (std::string_view part : p.parts) {
    if (part == "..") return false;
  }
  const size_t n = p.parts.size();
  const std::string file = ascii_lower(p.parts[n - 1]);
  if (file != "mossbank" && file != "mossbank.exe") return false;
  if (ascii_lower(p.parts[n - 2]) != "bin" || ascii_lower(p.parts[n - 3]) != "cli") return false;
  // Any other accepted path must share this executable's bundle root as app_bundle_root computes
  // it. Both roots must exist.
  if (binary == own) return true;
  std::optional<std::string> theirs = app_bundle_root(binary);
  std::optional<std::string> ours = app_bundle_root(own);
  return theirs && ours && *theirs == *ours;
}

bool scopes_hold_run(const JsonValue* scopes) {
  if (scopes == nullptr || !scopes->is_array()) return false;
  for (const JsonValue& s : *scopes) {
    if (s.is_string() && s.get_ref<const std::string&>() == "run") return true;
  }
  return false;
}

std::optional<std::string> native_candidate(const HandoverInput& input) {
  const std::string& own = *input.own_executable;
  std::optional<std::string> own_candidate;
  // This executable is the fallback answer when rust-cli.json is missing or unparsable, has no
  // string "binary", or names an unacceptable path.
  if (is_executable(own)) own_candidate = own;

  std::optional<JsonValue> file;
  if (std::optional<std::string> text = read_home_file(input.home_dir, "rust-cli.json")) {
    file = parse_json(*text);
  }
  const JsonValue* binary = file ? json_member(*file, "binary") : nullptr;
  if (binary == nullptr || !binary->is_string()) return own_candidate;
  const std::string& path = binary->get_ref<const std::string&>();
  if (!binary_path_acceptable(path, own)) return own_candidate;

  const JsonValue* fallback = json_member(*file, "fallback");
  const JsonValue* checked_at = json_member(*file, "checkedAt");
  std::optional<double> modified = modified_ms(path);
  // Once the named binary passes the path check, each later failure gives none, not this
  // executable. "fallback" must be present and null, "scopes" must hold "run", "checkedAt" must be
  // a number no older than the file's modification time, and the file must be executable. A
  // checkedAt of 1000 against a modification time of 1200 gives none.
  if (fallback == nullptr || !fallback->is_null()) return std::nullopt;
  if (!scopes_hold_run(json_member(*file, "scopes"))) return std::nullopt;
  if (checked_at == nullptr || !checked_at->is_number() || !modified ||
      checked_at->get<double>() < *modified) {
    return std::nullopt;
  }
  if (!is_executable(path)) return std::nullopt;
  return path;
}

}  // namespace

bool rust_cli_switch_on(const std::optional<std::string>& value) {
  // Unset means on, as the header says. The value is trimmed of Unicode spaces before matching.
  if (!value) return true;
  std::string_view v = trim_unicode_space(*value);
  if (v.empty() || v == "1" || v == "on" || v == "all" || v == "true") return true;
  if (v == "0" || v == "no" || v == "off" || v == "false") return false;
  // Each comma-separated field is trimmed and compared whole. "daemon, run" is on, while "running"
  // or "runs" alone is off.
  while (true) {
    size_t comma = v.find(',');
    if (trim_unicode_space(v.substr(0, comma)) == "run") return true;
    if (comma == std::string_view::npos) return false;
    v.remove_prefix(comma + 1);
  }
}

std::vector<std::string> handover_command_line(const RunOptions& options,
                                               const std::vector<std::string>& resume_args) {
  // The program comes after "--", so a program beginning with "-" is not read as the successor's
  // own option.
  std::vector<std::string> out{"run"};
  if (options.allow_plain) out.push_back("--allow-plain");
  if (options.vocation_id) out.push_back("--vocation=" + *options.vocation_id);
  out.push_back("--");
  out.push_back(options.program);
  out.insert(out.end(), resume_args.begin(), resume_args.end());
  return out;
}

std::optional<HandoverCandidate> node_cli_command(
    const std::string& executable, const std::vector<std::string>& args,
    const std::function<bool(const std::string&)>& exists) {
  PathParts d = parse_path(executable);
  // The Node program sits two levels up. "/x/cli/bin/mossbank" gives "/x/cli".
  if (!go_up(d, 2)) return std::nullopt;
  const std::string dir = join_path(d);
  HandoverCandidate out;
  // When mossbank.cjs exists, the application executable is looked for two levels further up:
  // "MacOS/Mossbank", then "Mossbank.exe". If neither exists, the result is none and mossbank.js
  // is not tried.
  if (std::string cjs = home_path(dir, "mossbank.cjs"); exists(cjs)) {
    PathParts r = d;
    if (!go_up(r, 2)) return std::nullopt;
    const std::string root = join_path(r);
    for (const std::string& program :
         {home_path(home_path(root, "MacOS"), "Mossbank"), home_path(root, "Mossbank.exe")}) {
      if (exists(program)) {
        out.program = program;
        out.run_as_node = true;
        out.args = {cjs};
        out.args.insert(out.args.end(), args.begin(), args.end());
        return out;
      }
    }
    return std::nullopt;
  }
  // Without the .cjs file, mossbank.js runs under a bare "node", which try_upgrade_handover looks
  // up on the successor's PATH.
  if (std::string js = home_path(dir, "mossbank.js"); exists(js)) {
    out.program = "node";
    out.args = {js};
    out.args.insert(out.args.end(), args.begin(), args.end());
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> app_bundle_root(std::string_view path) {
  PathParts p = parse_path(path);
  // Case is ignored in both checks. "/Applications/A.app/Contents/Resources/cli/bin/mossbank" goes
  // up 3 to ".../Resources", 1 past it, then 2 past "Contents", giving "/Applications".
  if (!go_up(p, 3)) return std::nullopt;
  if (!p.parts.empty() && ascii_lower(p.parts.back()) == "resources") {
    if (!go_up(p, 1)) return std::nullopt;
    if (!p.parts.empty() && ascii_lower(p.parts.back()) == "contents") {
      if (!go_up(p, 2)) return std::nullopt;
    }
  }
  return join_path(p);
}

std::optional<double> modified_ms(const std::string& path) {
  return platform::modified_time_ms(path);
}

bool is_executable(const std::string& path) {
  struct stat st;
  // Any one of the three execute bits is enough. Whether this user may actually execute the file
  // is not checked.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::vector<HandoverCandidate> handover_candidates(const HandoverInput& input) {
  std::vector<HandoverCandidate> out;
  const std::vector<std::string> command = handover_command_line(input.options, input.resume_args);
  // Native candidates need a known own executable and the MOSSBANK_RUST_CLI switch on.
  // native_candidate may still give none.
  if (input.own_executable && rust_cli_switch_on(env_var(input.environment, env::kRustCli))) {
    if (std::optional<std::string> native = native_candidate(input)) {
      HandoverCandidate c;
      c.program = *native;
      c.args = command;
      c.native = true;
      out.push_back(std::move(c));
    }
  }
  if (input.own_executable) {
    if (auto node = node_cli_command(*input.own_executable, command, is_regular_file)) {
      out.push_back(std::move(*node));
    }
  }
  return out;
}

EnvPairs handover_environment(const HandoverInput& input, const HandoverCandidate& candidate) {
  // Inherited hand-over variables are removed first, then the run id is added. Only Node
  // candidates also get the pid of this process, plus the run-as-Node flag when the application
  // executable runs the script.
  EnvPairs env = env_without_handover(input.environment);
  env.emplace_back(env::kRunUpgradeId, input.run_id);
  if (!candidate.native) {
    if (candidate.run_as_node) env.emplace_back(env::kElectronRunAsNode, "1");
    env.emplace_back(env::kRustHandover, std::to_string(input.pid));
  }
  return env;
}

void try_upgrade_handover(const HandoverInput& input) {
  for (const HandoverCandidate& candidate : handover_candidates(input)) {
    const EnvPairs env = handover_environment(input, candidate);
    const std::vector<std::string> envp = env_entries(env);
    std::vector<std::string> argv{candidate.program};
    argv.insert(argv.end(), candidate.args.begin(), candidate.args.end());
    // A program with "/" is exec'd directly. The exec returns only on failure, and the loop then
    // moves to the next candidate.
    if (candidate.program.find('/') != std::string::npos) {
      // Back only when it failed: the next candidate is tried.
      (void)platform::exec_with_default_signals(candidate.program, argv, envp);
      continue;
    }
    // A bare name is looked up on the successor's own PATH.
    std::string_view path_value;
    // PATH is read from the successor's environment, not this process's. An empty or missing PATH
    // tries nothing.
    std::optional<std::string> path = env_var(env, "PATH");
    if (path) path_value = *path;
    while (true) {
      size_t colon = path_value.find(':');
      std::string_view entry = path_value.substr(0, colon);
      // Empty PATH entries are skipped, not taken as the current directory. Each regular file
      // found is exec'd, and a failed exec moves on to the next entry.
      if (!entry.empty()) {
        std::string full = home_path(std::string(entry), candidate.program);
        if (is_regular_file(full)) (void)platform::exec_with_default_signals(full, argv, envp);
      }
      if (colon == std::string_view::npos) break;
      path_value.remove_prefix(colon + 1);
    }
  }
}

}  // namespace mossbank::run
