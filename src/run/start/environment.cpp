/*
 * Reads the run's settings from the captured (name, value) pairs and builds the agent's
 * environment from them. Lookups scan the pairs in order and take the first exact match. The
 * filters copy the pairs in order and drop names on fixed lists. choose_run_id tries run_host,
 * then the session-id-shaped values of two variables, and only then draws random bytes, so a run
 * given an id never needs the random source.
 */
#include "run/start/environment.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/numbers.h"
#include "base/text.h"
#include "daemon/env_names.h"

namespace mossbank::run {

namespace {

// All eleven are removed for the agent; the four hand-over names are among them.
constexpr std::array<std::string_view, 11> kOwnVariables = {
    env::kVillageTerminal, env::kElectronRunAsNode, env::kRustHandover,  env::kAutoRun,
    env::kRunAs,           env::kRunUpgradeId,      env::kRunPanelShell, env::kRunHost,
    env::kRunSize,         env::kRunSetup,          env::kRunDaemonPid};

constexpr std::array<std::string_view, 4> kHandoverVariables = {
    env::kElectronRunAsNode, env::kRustHandover, env::kAutoRun, env::kRunUpgradeId};

// Keeps the input order, and duplicates of kept names. Every pair with a listed name is dropped,
// not just the first. An empty `also` removes nothing extra.
template <typename Names>
EnvPairs without(const EnvPairs& env, const Names& names, std::string_view also = {}) {
  EnvPairs out;
  out.reserve(env.size());
  for (const auto& pair : env) {
    if (listed(names, pair.first) || (!also.empty() && pair.first == also)) continue;
    out.push_back(pair);
  }
  return out;
}

// A decimal 32-bit signed integer: an optional sign, then digits only.
std::optional<int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The bound is INT32_MAX + 1. Whatever passes is checked again after the sign is applied, so
  // 2147483648 without a minus is refused below.
  std::optional<uint64_t> digits = parse_decimal(text, uint64_t{INT32_MAX} + 1);
  if (!digits) return std::nullopt;
  // Widened to 64 bits so that negating the magnitude cannot overflow.
  int64_t value = static_cast<int64_t>(*digits);
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool is_host_byte(char c) {
  // ASCII only: the bytes of a multi-byte UTF-8 character fall outside every range.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::optional<std::string> env_var(const EnvPairs& env, std::string_view name) {
  for (const auto& [key, value] : env) {
    // The first match wins; later pairs with the same name are ignored.
    if (key == name) return value;
  }
  return std::nullopt;
}

bool env_is_one(const EnvPairs& env, std::string_view name) {
  std::optional<std::string> value = env_var(env, name);
  return value && *value == "1";
}

std::optional<int32_t> setup_daemon_pid(const EnvPairs& env) {
  if (!env_is_one(env, env::kRunSetup)) return std::nullopt;
  std::optional<std::string> text = env_var(env, env::kRunDaemonPid);
  if (!text) return std::nullopt;
  std::optional<int32_t> pid = parse_i32(*text);
  // Rejects 0, 1 and every negative value.
  if (!pid || *pid <= 1) return std::nullopt;
  return pid;
}

std::optional<std::string> run_host(const EnvPairs& env) {
  std::optional<std::string> host = env_var(env, env::kRunHost);
  // Lengths 8 and 64 are accepted; 7 and 65 are not. Length is checked before the bytes.
  if (!host || host->size() < 8 || host->size() > 64) return std::nullopt;
  for (char c : *host) {
    if (!is_host_byte(c)) return std::nullopt;
  }
  return host;
}

bool is_interactive(bool stdout_terminal, const EnvPairs& env) {
  std::optional<std::string> as = env_var(env, env::kRunAs);
  // A present but empty MOSSBANK_RUN_AS counts as unset.
  return stdout_terminal && (!as || as->empty());
}

bool pid_gone(int32_t pid) {
  // kill with pid 0 would probe the caller's own process group, so 0 is answered here.
  if (pid == 0) return false;
  // EPERM or any other failure means the process may exist, so only ESRCH counts as gone.
  return kill(pid, 0) != 0 && errno == ESRCH;
}

EnvPairs run_env_without_own(const EnvPairs& env, bool drop_run_id) {
  // An empty view adds no name, since without skips that comparison when `also` is empty.
  return without(env, kOwnVariables, drop_run_id ? std::string_view(env::kRunId) : "");
}

EnvPairs env_without_handover(const EnvPairs& env) { return without(env, kHandoverVariables); }

std::vector<std::string> env_entries(const EnvPairs& env) {
  std::vector<std::string> out;
  out.reserve(env.size());
  // Nothing is escaped: a name or value holding '=' passes through as it is.
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

std::optional<std::string> choose_run_id(const EnvPairs& env, screen::FillRandom fill) {
  if (std::optional<std::string> host = run_host(env)) return host;
  for (std::string_view name : {env::kRunAs, env::kRunUpgradeId}) {
    std::optional<std::string> value = env_var(env, name);
    // A missing or non-session-shaped value falls through to the next name.
    if (std::optional<std::string> id = screen::parse_session_id(value)) return id;
  }
  // Reached only when nothing above matched; this is the one place the random source is used.
  return screen::new_session_id(fill);
}

}  // namespace mossbank::run
