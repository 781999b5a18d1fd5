/*
 * Rebuilds an agent's arguments so that a restart resumes the same conversation. resume_args finds
 * the agent's row by program, then sorts each argument by the row's lists (session, valued
 * session, bare, valued, variadic). It keeps configuration, drops whatever picks a conversation,
 * and refuses anything else. Positional words are checked against the row's session subcommands
 * after the scan. When launch words are given, option_groups and restart_config give each group a
 * key, so a launch group replaces the kept groups that set the same thing.
 */
#include "run/start/resume.h"

#include "base/text.h"
#include "screen/agent_profiles.h"
#include "screen/agents.h"

namespace mossbank::run {

namespace {

// is_option needs at least two characters, so a lone "-" counts as a positional word.
// starts_option also matches "-", so a lone "-" still ends a value or a variadic run.
bool is_option(std::string_view word) { return word.size() > 1 && word[0] == '-'; }
bool starts_option(std::string_view word) { return !word.empty() && word[0] == '-'; }

// "--name=value" gives ("--name", "value"); anything else the word alone.
std::pair<std::string_view, std::optional<std::string_view>> split_carried(std::string_view word) {
  // Only words beginning with "--" are split at "=". A word like "-m=x" comes back whole as the
  // name.
  if (word.starts_with("--")) {
    size_t eq = word.find('=');
    if (eq != std::string_view::npos) return {word.substr(0, eq), word.substr(eq + 1)};
  }
  return {word, std::nullopt};
}

}  // namespace

std::vector<std::vector<std::string>> option_groups(std::span<const std::string> words) {
  std::vector<std::vector<std::string>> groups;
  for (const std::string& word : words) {
    // A leading run of non-option words makes its own group, as with {"x", "y"}. An empty word
    // never starts a group, so it joins the group before it.
    if (groups.empty() || starts_option(word)) groups.emplace_back();
    groups.back().push_back(word);
  }
  return groups;
}

std::string restart_config(const screen::RestartOptions& rules,
                           std::span<const std::string> group) {
  // An empty group keys as the empty string.
  if (group.empty()) return "";
  auto [name_view, carried] = split_carried(group[0]);
  std::string name(name_view);
  // The value is the carried part or else the next word. For example, "-c" "foo=1" gives "foo=1",
  // and a lone "-c" gives "".
  std::string value = carried ? std::string(*carried) : group.size() > 1 ? group[1] : "";
  // For a config option the key is the setting's name before "=". So "-c
  // model_reasoning_effort=low" keys as "model_reasoning_effort", "-c plain" keys as "plain", and
  // a lone "-c" keys as "".
  if (listed(rules.config, name)) name = value.substr(0, value.find('='));
  // Names in one set all key as the set's first entry, so codex's "--model" and "-m" collide.
  for (screen::Names set : rules.sets) {
    if (!set.empty() && listed(set, name)) return std::string(set[0]);
  }
  return name;
}

std::optional<std::vector<std::string>> resume_args(std::string_view program,
                                                    std::span<const std::string> args,
                                                    std::string_view session_id,
                                                    std::span<const std::string> launch_words) {
  const screen::AgentProfile* agent = screen::agent_profile(screen::agent_name_of_program(program));
  // Restart is refused when there is no row, the resume word is empty, or the row has no restart
  // rules.
  if (agent == nullptr || agent->resume_word.empty() || agent->restart == nullptr)
    return std::nullopt;
  const screen::RestartOptions& rules = *agent->restart;

  std::vector<std::string> kept;
  std::vector<std::string_view> positional;
  bool session_seen = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--") return std::nullopt;
    // Non-option words, including "" and "-", never reach the output. They are only checked after
    // the scan.
    if (!is_option(arg)) {
      positional.push_back(arg);
      continue;
    }
    auto [name, carried] = split_carried(arg);
    const bool has_next = k + 1 < args.size();
    if (listed(rules.session, name)) {
      session_seen = true;
      continue;
    }
    if (listed(rules.valued_session, name)) {
      session_seen = true;
      // A valued session option drops the next word only when that word is not option-like and no
      // value was carried. So "-r --verbose" keeps "--verbose".
      if (!carried && has_next && !starts_option(args[k + 1])) ++k;
      continue;
    }
    const bool bare = listed(rules.bare, name);
    const bool valued = listed(rules.valued, name);
    // A bare option with a carried value is kept only when the name is also valued.
    // "--verbose=yes" falls through and is refused at the end.
    if (bare && (!carried || valued)) {
      kept.push_back(arg);
      continue;
    }
    // A valued-only option takes the next word whatever it is, even "--verbose". When it is the
    // last word there is no value, so the restart is refused (a lone "--model").
    if (valued && !bare) {
      if (carried) {
        kept.push_back(arg);
      } else if (!has_next) {
        return std::nullopt;
      } else {
        kept.push_back(arg);
        kept.push_back(args[++k]);
      }
      continue;
    }
    // A variadic option takes words until one that begins with "-". A "" is taken, but a "-" stops
    // the run and then counts as positional.
    if (listed(rules.variadic, name)) {
      kept.push_back(arg);
      if (!carried) {
        while (k + 1 < args.size() && !starts_option(args[k + 1])) kept.push_back(args[++k]);
      }
      continue;
    }
    // Any option in none of the lists refuses the restart.
    return std::nullopt;
  }

  // The first positional word must be a session subcommand. One more word, the id being replaced,
  // is allowed only when no session option was seen. "resume A" uses 2 words, but "resume --last
  // A" allows only 1 and so is refused.
  if (!positional.empty()) {
    if (!listed(rules.session_commands, positional[0])) return std::nullopt;
    size_t used = 1;
    if (!session_seen && positional.size() > 1) used = 2;
    if (positional.size() > used) return std::nullopt;
  }

  std::vector<std::string> words;
  if (launch_words.empty()) {
    words = std::move(kept);
  } else {
    std::vector<std::string> launch_keys;
    // Kept groups whose key matches a launch group are dropped, and the launch words go last. With
    // kept "-c model_reasoning_effort=low -c foo=1" and launch "-c model_reasoning_effort=high",
    // only "-c foo=1" survives before the launch words.
    for (const auto& group : option_groups(launch_words)) {
      launch_keys.push_back(restart_config(rules, group));
    }
    for (const auto& group : option_groups(kept)) {
      if (listed(launch_keys, restart_config(rules, group))) continue;
      words.insert(words.end(), group.begin(), group.end());
    }
    words.insert(words.end(), launch_words.begin(), launch_words.end());
  }

  // The resume word and the new session id always lead, before the surviving words.
  std::vector<std::string> out{std::string(agent->resume_word), std::string(session_id)};
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

std::optional<std::string_view> exit_command(const screen::AgentProfile* agent) {
  // There is no command without a row or with an empty exit command in the row.
  if (agent == nullptr || agent->exit_command.empty()) return std::nullopt;
  return agent->exit_command;
}

}  // namespace mossbank::run
