/*
 * Formats the wrapper's user-facing texts and writes them to stderr. Every write goes through
 * eprint, which holds one process-wide mutex for the whole write, so concurrent messages come out
 * whole. The text builders only return strings, and callers choose eprint or eprint_raw. The
 * failure texts share failure_line and os_error_text, so every operating-system error reads the
 * same.
 */
#include "run/start/messages.h"

#include <unistd.h>

#include <cstring>
#include <iterator>

#include "base/files.h"
#include "run/start/options.h"
#include "run/start/resume.h"
#include "daemon/env_names.h"

namespace mossbank::run {

Mutex& stderr_lock() {
  // A function-local static is built on the first call, and C++ makes that initialisation
  // thread-safe, so the first message from any thread finds the lock ready.
  static Mutex lock;  // one message at a time on stderr
  return lock;
}

void eprint(std::string_view text) {
  MutexLock hold(stderr_lock());
  (void)write_all(STDERR_FILENO, text);
}

void eprint_raw(std::string_view text) {
  std::string framed;
  // Four extra bytes for the two "\r\n" pairs, so the framed text is built in one allocation.
  framed.reserve(text.size() + 4);
  framed += "\r\n";
  framed += text;
  framed += "\r\n";
  eprint(framed);
}

namespace {

// The reasons' words, in the order of the enum.
constexpr std::string_view kByItselfWords[] = {"village-off", "no-terminal", "no-session",
                                               "no-village", "no-start"};
// Checks only the count against the last enumerator; the words must still follow the enum's order.
static_assert(std::size(kByItselfWords) == size_t(ByItself::no_start) + 1);

}  // namespace

void note_runs_by_itself(const EnvPairs& env, ByItself why,
                         std::optional<std::string_view> detail) {
  // Silent unless the variable is exactly "1".
  if (!env_is_one(env, env::kAutoRunWhy)) return;
  // The enum value indexes the table directly: no_village gives "no-village", and a detail
  // "timeout" makes "no-village: timeout".
  std::string text(kByItselfWords[size_t(why)]);
  if (detail) {
    text += ": ";
    text += *detail;
  }
  // That example prints "mossbank: the agent runs by itself here (no-village: timeout)\n".
  eprint(runs_by_itself(text));
}

std::string unknown_option_error(std::string_view option) {
  return "Unknown option " + std::string(option) + ". Put the agent's own flags after its name.";
}

std::string needs_vocation_error(std::string_view option) {
  return std::string(option) + " needs a vocation id, e.g. --vocation researcher";
}

std::string cant_find_program(std::string_view program) {
  return "Can't find \"" + std::string(program) + "\" on your PATH.\n";
}

std::string runs_by_itself(std::string_view why) {
  return "mossbank: the agent runs by itself here (" + std::string(why) + ")\n";
}

std::string couldnt_start(std::string_view path, const Status& failed) {
  return failure_line("Couldn't start " + std::string(path), failed);
}

std::string couldnt_create_config(std::string_view config_path, const Status& failed) {
  return failure_line("mossbank: couldn't create " + std::string(config_path), failed);
}

std::string couldnt_write_vocations(std::string_view folder, const Status& failed) {
  return failure_line("mossbank: couldn't write the vocations in " + std::string(folder), failed);
}

std::string village_slow_to_start(std::string_view log_path) {
  return "Mossbank's village is slow to start; the agent starts now and joins it once it answers "
         "(see " +
         std::string(log_path) + ")\n";
}

std::string village_didnt_start(std::string_view log_path) {
  return "Mossbank's village didn't start; see " + std::string(log_path) + "\n";
}

std::string no_vocation(std::string_view id, const std::vector<std::string>& known) {
  std::string out = "No vocation \"" + std::string(id) + "\". Known: ";
  for (size_t i = 0; i < known.size(); ++i) {
    if (i > 0) out += ", ";
    out += known[i];
  }
  // Ends with no newline. An empty list leaves "Known: " ending in a space.
  return out;
}

std::string os_error_text(const Status& failed) {
  // For example, text "No such file or directory" with code 2 gives "No such file or directory (os
  // error 2)".
  return failed.text + " (os error " + std::to_string(failed.code) + ")";
}

std::string failure_line(std::string_view what, const Status& failed) {
  return std::string(what) + ": " + os_error_text(failed) + "\n";
}

std::optional<std::string> resume_hint(std::string_view what, std::string_view program,
                                       std::string_view session_id) {
  // Passes empty values for the other two arguments. A nullopt from resume_args drops the whole
  // hint.
  std::optional<std::vector<std::string>> args = resume_args(program, {}, session_id, {});
  if (!args) return std::nullopt;
  std::string out =
      "\nMossbank: " + std::string(what) + ". `" + std::string(last_path_component(program));
  // Each argument is joined with one leading space and no quoting.
  for (const std::string& word : *args) out += " " + word;
  out += "` takes the conversation up again.";
  return out;
}

}  // namespace mossbank::run
