/*
 * Relays one hook event to the daemon and returns the exit code the agent's hook settings see.
 * `hook_main` reads flags and the payload into HookArgs. `build_hook_request` reads config.json
 * and forms the query path, headers, timeout and port. `hook_http_request` wraps that as a POST,
 * and `deps.transport` sends it. The kind decides what happens next: a plain event whose
 * connection is refused is spooled, a waiter is retried by `run_waiter`, and other kinds copy a
 * 2xx answer to stdout. Transport, clock, sleep and environment all come through HookDeps, so the
 * tests can drive them.
 */
#include "cli/hook.h"

#define OPENSSL_SUPPRESS_DEPRECATED  // the direct SHA-256 routines skip provider loading
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/hex.h"
#include "base/json.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "daemon/config.h"
#include "daemon/env_names.h"
#include "daemon/daemon_api.h"
#include "daemon/home.h"
#include "screen/agent_profiles.h"

namespace mossbank::cli {

namespace {

// Standard input longer than 1 MiB is treated as no payload at all (read_stdin gives "").
constexpr size_t kStdinLimit = 1u << 20;
// Limits both one spool line and the whole hooks.jsonl file.
constexpr size_t kSpoolLimit = 1u << 20;
// Payloads above 256 KiB are never spooled, whatever their line would measure.
constexpr size_t kSpoolPayloadLimit = 256u << 10;
constexpr auto kWaiterRetryEvery = std::chrono::seconds(3);
constexpr auto kWaiterWindow = std::chrono::seconds(120);

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Per-kind settings: the query flag appended to the path, the request timeout, and the largest
// answer body copied out. A plain event has limit 0, and hook_main never copies its answer.
struct KindRow {
  const char* query_flag;  // nullptr: none
  nanoseconds timeout;
  size_t output_limit;
};

KindRow kind_row(HookKind kind) {
  switch (kind) {
    case HookKind::plain_event:
      return {nullptr, milliseconds(300), 0};
    case HookKind::wait:
    case HookKind::wait_question:
      return {"wait=1", seconds(86390), 64u << 10};
    case HookKind::waiter:
      return {"waiter=1", seconds(86390), 256u << 10};
    case HookKind::handover:
      return {"handover=1", seconds(10), 1u << 20};
    case HookKind::step:
      return {"step=1", seconds(3), 64u << 10};
  }
  // Reached only for a value outside the enum; it falls back to the plain-event row.
  return {nullptr, milliseconds(300), 0};
}

// An unset variable and one set to the empty string both count as absent.
bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

// Accepts 1 to 24 characters of lowercase ASCII letters, digits and '-'. "claude-2" passes;
// "Claude" and "" fail.
bool valid_agent(const std::string& agent) {
  if (agent.empty() || agent.size() > 24) return false;
  for (char c : agent) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Accepts 1 to 40 ASCII letters only. "PreToolUse" passes, "Pre_Tool" fails, and 41 letters fail.
// Because of this, the event goes into the query without percent-encoding.
bool valid_event(const std::string& event) {
  if (event.empty() || event.size() > 40) return false;
  for (char c : event) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::optional<std::string> env_value(const EnvLookup& env, std::string_view name) {
  return env(std::string(name).c_str());
}

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  for (const auto& a : args)
    if (a == flag) return true;
  return false;
}

// Lexically absolute: joined to the current directory, "." and ".." resolved
// without touching the file system.
std::string lexically_absolute(const std::string& path) {
  // When getcwd fails, a relative path stays relative and the result has no leading '/'.
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) != nullptr) full = std::string(buf) + "/" + path;
  }
  bool absolute = !full.empty() && full[0] == '/';
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty parts from repeated or trailing slashes, and "." parts, are dropped. A ".." at the
    // root pops nothing. For example, "/no/such/./dir/../codex/" becomes "/no/such/codex".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// realpath resolves symlinks only when the path exists. Otherwise the lexical form is used, so a
// missing folder still gives a stable absolute text.
std::string canonical_dir(const std::string& dir) {
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) != nullptr) return resolved;
  return lexically_absolute(dir);
}

// The header is left out when its value cannot go on the wire: the event
// itself must still reach the daemon (or the spool).
void add_header(HttpHeaders& headers, std::string name, std::string value) {
  if (!header_value_bytes(value)) return;
  headers.emplace_back(std::move(name), std::move(value));
}

// stdin whole; more than 1 MiB or a read error gives the empty text.
std::string read_stdin() {
  // EINTR restarts the read. The limit is checked after each 64 KiB chunk, and the collected bytes
  // are decoded lossily only once at the end.
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kStdinLimit) return "";
  }
  return utf8_lossy(data);
}

bool is_2xx(const HttpReply& r) { return is_success(r.status); }

// The event's request as it is sent; none when there is nothing to send (no
// config.json, no payload).
std::optional<HttpRequest> hook_http_request(const HookDeps& deps, const HookArgs& args) {
  auto request = build_hook_request(args, deps.home, deps.env, deps.user_home);
  if (!request) return std::nullopt;
  HttpRequest http;
  http.timeout = request->timeout;
  http.method = "POST";
  http.path = request->path;
  http.headers = std::move(request->headers);
  // The body is the payload exactly as received; only the headers are filtered.
  http.body = args.payload;
  http.port = request->port;
  return http;
}

void spool_event(const HookDeps& deps, const HookArgs& args) {
  // Nothing is spooled while the village is off. The request is rebuilt here, so a missing config
  // or a blank payload also skips the spool.
  if (args.payload.size() > kSpoolPayloadLimit || village_off(deps.home)) return;
  auto request = build_hook_request(args, deps.home, deps.env, deps.user_home);
  if (!request) return;
  std::string line = spool_line(static_cast<uint64_t>(now_ms()), args.payload, *request) + "\n";
  if (line.size() > kSpoolLimit) return;

  std::string dir = home_path(deps.home, "spool");
  // The directory mode is subject to the umask. The file is created 0600 and opened for append
  // only.
  if (!make_directories(dir, 0777)) return;
  UniqueFd fd(
      open(home_path(dir, "hooks.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return;
  // Many relays append at once: the lock keeps the size check and the write
  // together, so lines never interleave and the file never passes the limit.
  while (flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {}
  struct stat st;
  // If fstat fails, the size counts as 0, and only this line's own size is checked against the
  // limit.
  size_t size = fstat(fd.get(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  // A full disk leaves no half line behind for the next relay to append to.
  // A line that cannot be written is lost, as the event would be without a spool.
  if (size + line.size() <= kSpoolLimit) (void)append_whole(fd.get(), line);
}

// The agent a hook event is for: its row (none for an agent without one),
// the name the query gives it (none when the event names no agent) and, for
// an event that came through another agent's hooks, that agent's name.
struct HookAgent {
  const screen::AgentProfile* profile = nullptr;
  std::optional<std::string> name;
  std::optional<std::string_view> via;
};

// A named agent is looked up by name. An unnamed one takes the first profile marked hooks_unnamed.
// A second pass then looks for a profile whose hooks_through is that profile's name and whose
// every hook_marks variable is non-empty. Such a profile takes over the event, and the first
// profile's name becomes `via`. In the tests, "claude" with both GROK variables set becomes
// agent=grok&via=claude.
HookAgent hook_agent(const std::optional<std::string>& named, const EnvLookup& env) {
  HookAgent agent;
  agent.name = named;
  if (named) {
    agent.profile = screen::agent_profile(*named);
  } else {
    for (const screen::AgentProfile& row : screen::agent_profiles()) {
      if (row.hooks_unnamed) {
        agent.profile = &row;
        break;
      }
    }
  }
  // An unknown agent keeps its name in the query but gets no sign-in or profile headers.
  if (agent.profile == nullptr) return agent;
  for (const screen::AgentProfile& row : screen::agent_profiles()) {
    if (row.hooks_through.empty() || row.hooks_through != agent.profile->name) continue;
    const auto set = [&](std::string_view mark) { return present(env_value(env, mark)); };
    // A profile with no marks never takes over, even if its hooks_through matches.
    if (row.hook_marks.empty() || !std::all_of(row.hook_marks.begin(), row.hook_marks.end(), set))
      continue;
    agent.via = agent.profile->name;
    agent.name = std::string(row.name);
    agent.profile = &row;
    break;
  }
  return agent;
}

}  // namespace

uint8_t run_waiter(const HookDeps& deps, const HookArgs& args) {
  std::optional<std::chrono::steady_clock::time_point> first_failure;
  for (;;) {
    // The request is rebuilt on each attempt, so config.json is read again each time. If the
    // config disappears, the loop ends with 0.
    const std::optional<HttpRequest> request = hook_http_request(deps, args);
    if (!request) return 0;
    const HttpResponse response = deps.transport(*request);
    if (const auto* reply = std::get_if<HttpReply>(&response)) {
      // A non-2xx status or an oversized body ends the waiter at once, without retrying.
      if (!is_2xx(*reply) || reply->body.size() > kind_row(HookKind::waiter).output_limit) return 0;
      // The answer is the exit code; a stderr that cannot take it changes nothing.
      (void)write_all(2, reply->body);
      return reply->body.empty() ? 0 : 2;
    }
    // An answer too large to hold is an answer over the limit: nothing to retry.
    const HttpFailure& failure = std::get<HttpFailure>(response);
    if (failure.timed_out() || failure.too_large()) return 0;
    auto now = deps.now();
    // The window counts from the first failure, not from the start. The test of this file shows
    // that a failure at exactly 120 s still gets one more attempt, because the check is strictly
    // greater.
    if (!first_failure) first_failure = now;
    if (now - *first_failure > kWaiterWindow || village_off(deps.home)) return 0;
    deps.sleep(kWaiterRetryEvery);
  }
}

// The value is whatever argument follows, even another flag. For example, "--wait --agent" gives
// "--agent" for --wait.
ArgAfter arg_after(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    ArgAfter found{true, std::nullopt};
    if (i + 1 < args.size()) found.value = args[i + 1];
    return found;
  }
  return {};
}

// Works byte by byte. ASCII letters, digits and -_.!~*'() are kept; every other byte becomes %XX
// in uppercase hex. A space gives %20, '/' gives %2F, and the UTF-8 bytes C3 A9 give %C3%A9.
std::string percent_encode_query(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string sign_in_tag(const screen::HookSignIn& sign_in, const EnvLookup& env,
                        const std::string& user_home) {
  // A non-empty folder variable wins. Otherwise the default folder is taken under the user's home
  // directory.
  auto dir = env_value(env, sign_in.folder_variable);
  std::string directory =
      present(dir) ? *dir : home_path(user_home, std::string(sign_in.default_folder));
  // The mark is 'k' as soon as any one key variable is non-empty, and 's' otherwise.
  char mark = 's';
  for (std::string_view var : sign_in.key_variables) {
    if (present(env_value(env, var))) {
      mark = 'k';
      break;
    }
  }
  const std::string text = utf8_lossy(canonical_dir(directory));

  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, text.data(), text.size());
  SHA256_Final(digest, &ctx);
  // Only the first 6 digest bytes are kept, which gives 12 hex digits.
  return hex_lower(digest, 6) + "." + mark;
}

std::optional<HookRequest> build_hook_request(const HookArgs& args, const std::string& home,
                                              const EnvLookup& env, const std::string& user_home) {
  // Returns none when config.json cannot be read, or when the payload is empty or only JavaScript
  // white space.
  auto config = read_config(home);
  if (!config) return std::nullopt;
  if (js_trim(args.payload).empty()) return std::nullopt;

  // Query parts always appear in this order: agent, via, event, decides, then the kind flag. No
  // parts at all leaves the bare hook path.
  std::vector<std::string> parts;
  const HookAgent agent = hook_agent(args.agent, env);
  if (agent.name) {
    parts.push_back("agent=" + percent_encode_query(*agent.name));
    if (agent.via) parts.push_back("via=" + percent_encode_query(*agent.via));
  }
  // An event that fails valid_event is silently left out, and the request is still sent.
  if (args.event && valid_event(*args.event)) parts.push_back("event=" + *args.event);
  if (present(args.decides)) parts.push_back("decides=" + percent_encode_query(*args.decides));
  KindRow row = kind_row(args.kind);
  if (row.query_flag != nullptr) parts.emplace_back(row.query_flag);

  HookRequest request;
  request.path = std::string(kHookPath);
  for (size_t i = 0; i < parts.size(); ++i) {
    request.path += i == 0 ? '?' : '&';
    request.path += parts[i];
  }

  HttpHeaders& h = request.headers;
  h.emplace_back(std::string(kContentTypeHeader), std::string(kJsonContentType));
  // The hook token is used when the config has one; otherwise the main token.
  add_header(h, std::string(kTokenHeader), config->hook_token.value_or(config->token));
  if (present(args.run_id)) add_header(h, "x-mossbank-run", *args.run_id);
  // A pid of 0 is left out. The decimal text needs no header_value_bytes check.
  if (args.pid && *args.pid != 0) h.emplace_back("x-mossbank-pid", std::to_string(*args.pid));
  if (auto entry = env("CLAUDE_CODE_ENTRYPOINT"); present(entry))
    add_header(h, "x-mossbank-entrypoint", *entry);
  if (agent.profile != nullptr) {
    if (agent.profile->hook_sign_in)
      add_header(h, "x-mossbank-sign-in",
                 sign_in_tag(*agent.profile->hook_sign_in, env, user_home));
    // Each profile header is copied from its environment variable only when that variable is
    // non-empty.
    for (const screen::HookHeader& passed : agent.profile->hook_headers)
      if (auto v = env_value(env, passed.variable); present(v))
        add_header(h, std::string(passed.header), *v);
  }
  request.timeout = row.timeout;
  request.port = config->port;
  return request;
}

// Requires the prefix followed by at least one lowercase letter or '-', so "x-mossbank-run2" and
// "x-mossbank-Run" fail. The token header is excluded, which keeps it out of spool lines.
bool is_forwarded_header(std::string_view name) {
  constexpr std::string_view prefix = "x-mossbank-";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return name != kTokenHeader;
}

HttpHeaders forwarded_headers(const HttpHeaders& headers) {
  HttpHeaders out;
  for (const auto& [name, value] : headers)
    if (is_forwarded_header(name)) out.emplace_back(name, value);
  return out;
}

std::string spool_line(uint64_t at_ms, const std::string& body, const HookRequest& request) {
  std::map<std::string, std::string> sorted;
  // std::map orders headers by name, and if a name repeats, emplace keeps its first value.
  for (const auto& [name, value] : forwarded_headers(request.headers)) sorted.emplace(name, value);
  JsonValue headers = JsonValue::object();
  for (const auto& [name, value] : sorted) headers[name] = value;
  JsonValue line = JsonValue::object();
  line["at"] = at_ms;
  line["body"] = body;
  line["headers"] = std::move(headers);
  line["path"] = request.path;
  return to_js_json(line);
}

uint8_t hook_main(const std::vector<std::string>& args) {
  HookDeps deps;
  deps.parent_pid = static_cast<uint32_t>(getppid());
  deps.env = utf8_env;
  deps.home = home_dir();
  deps.user_home = user_home();
  deps.transport = send_once;
  deps.sleep = [](nanoseconds d) { std::this_thread::sleep_for(d); };
  deps.now = [] { return std::chrono::steady_clock::now(); };

  ArgAfter agent = arg_after(args, "--agent");
  // An --agent flag with no value, or with an invalid one, ends the relay with 0. Nothing is read
  // from stdin and nothing is sent.
  if (agent.found && !(agent.value && valid_agent(*agent.value))) return 0;

  // For an entrypoint starting with "sdk-", waiter and handover hooks read stdin to its end and
  // exit 0 without contacting the daemon.
  auto entrypoint = deps.env("CLAUDE_CODE_ENTRYPOINT");
  if (entrypoint && utf16_length(*entrypoint) > 3 && entrypoint->rfind("sdk-", 0) == 0 &&
      (has_arg(args, "--waiter") || has_arg(args, "--handover"))) {
    read_stdin();
    return 0;
  }

  // If several kind flags are given, --waiter wins over --handover, which wins over --step, which
  // wins over --wait. "--wait question" gives wait_question; any other value, or none, gives wait.
  HookKind kind = HookKind::plain_event;
  if (has_arg(args, "--waiter")) {
    kind = HookKind::waiter;
  } else if (has_arg(args, "--handover")) {
    kind = HookKind::handover;
  } else if (has_arg(args, "--step")) {
    kind = HookKind::step;
  } else if (ArgAfter wait = arg_after(args, "--wait"); wait.found) {
    kind = wait.value == "question" ? HookKind::wait_question : HookKind::wait;
  }

  HookArgs hook;
  // Only a plain event can take its payload from the last argument, and only when that argument
  // starts with '{'. Otherwise stdin is read.
  if (kind == HookKind::plain_event && !args.empty() && !args.back().empty() &&
      args.back()[0] == '{')
    hook.payload = args.back();
  else
    hook.payload = read_stdin();
  hook.pid = deps.parent_pid;
  hook.agent = agent.value;
  hook.kind = kind;
  // A waiter sends no run id, event or decides. A plain event carries --event, and the other kinds
  // carry --decides.
  if (kind != HookKind::waiter) {
    auto run = deps.env(env::kRunId);
    if (present(run)) hook.run_id = run;
    if (kind == HookKind::plain_event)
      hook.event = arg_after(args, "--event").value;
    else
      hook.decides = arg_after(args, "--decides").value;
  }

  if (kind == HookKind::waiter) return run_waiter(deps, hook);
  const std::optional<HttpRequest> request = hook_http_request(deps, hook);
  if (!request) return 0;
  const HttpResponse response = deps.transport(*request);
  if (kind == HookKind::plain_event) {
    // Only a refused connection is spooled. Time-outs and error statuses drop the event, and a
    // plain event always exits 0.
    if (const auto* failure = std::get_if<HttpFailure>(&response); failure && failure->refused())
      spool_event(deps, hook);
    return 0;
  }
  const auto* reply = std::get_if<HttpReply>(&response);
  // The relay never fails: an answer stdout cannot take is lost.
  if (reply && is_2xx(*reply) && reply->body.size() <= kind_row(kind).output_limit)
    (void)write_all(1, reply->body);
  return 0;
}

}  // namespace mossbank::cli
