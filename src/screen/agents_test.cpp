/*
 * Tests the functions that recognise a coding agent from a program path, an npm package path or a
 * whole command line, and that decide whether that command line opens an interactive session. The
 * early tests pin single cases in tables. The AgentTables tests instead walk every row of
 * agent_profiles() and the shared agent_lists, so each table entry is checked against the
 * functions without a case of its own. The helpers show and agent_text turn argv and optional
 * results into strings, so failures print readable messages.
 */
#include "screen/agents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/agent_profiles.h"

namespace mossbank::screen {
namespace {

using Argv = std::vector<std::string>;

// Brackets each argument so empty arguments and embedded spaces stay visible in failure output,
// e.g. {"node", "", "x"} prints "[node][][x]".
std::string show(const Argv& argv) {
  std::string out;
  for (const std::string& a : argv) out += "[" + a + "]";
  return out;
}

// Collapses the optional agent into a string, with "none" for no agent, so table cases compare
// against one plain string column.
std::string agent_text(const Argv& argv) {
  std::optional<AgentName> a = agent_of_command_line(argv);
  return a ? std::string(*a) : "none";
}

// The stem is the lowercased last path segment, with at most one trailing extension removed, and
// either separator accepted. The display name keeps extensions such as ".mjs" and ".py" that the
// stem drops. It falls back to "agent" when the stem is empty and maps aliases such as "agy" to
// "antigravity". Lowercasing is full Unicode, as "İx" becoming "i" plus a combining dot shows.
TEST(ProgramNames, StemAndDisplayName) {
  struct Case {
    const char* path;
    const char* stem;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\tools\\Claude.EXE", "claude", "claude"},
      {".exe", "", "agent"},
      {"", "", "agent"},
      {"/usr/local/bin/codex", "codex", "codex"},
      {"/opt/cli.mjs", "cli", "cli.mjs"},  // only the stem cuts .mjs
      {"/opt/tool.py", "tool", "tool.py"},
      {"/opt/x.JS", "x", "x"},
      {"run.cmd.exe", "run.cmd", "run.cmd"},  // at most one extension
      {"/usr/bin/cursor-agent", "cursor-agent", "cursor"},
      {"agy", "agy", "antigravity"},
      {"AGY.exe", "agy", "antigravity"},
      {"/a/b/", "", "agent"},
      {"Kilo", "kilo", "kilo"},
      {"/bin/ÉDIT", "édit", "édit"},
      {"ΟΔΟΣ", "οδος", "οδος"},
      {"İx", "i\u0307x", "i\u0307x"},
      {"a.ps1", "a", "a"},
      {"b.bat", "b", "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(program_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(agent_name_of_program(c.path), c.name) << c.path;
  }
}

// A known agent is found by its own name or an alias, by a ".grok/bin/agent" path matched without
// ASCII case but with no Unicode folding (the Kelvin sign case), or by the listed "codex-" target
// suffixes. "cursor" alone, "kilo-helper" and "agent2" are not agents.
TEST(KnownAgent, ByStemAliasGrokSecondNameAndCodexBinary) {
  struct Case {
    const char* path;
    const char* agent;
  };
  const Case cases[] = {
      {"claude", "claude"},
      {"/usr/bin/OpenCode.exe", "opencode"},
      {"hermes", "hermes"},
      {"muse", "muse"},
      {"copilot.cmd", "copilot"},
      {"agy", "antigravity"},
      {"cursor-agent", "cursor"},
      {"cursor", "none"},
      {"/home/u/.grok/bin/agent", "grok"},
      {"C:\\Users\\u\\.GROK\\bin\\Agent.EXE", "grok"},
      {"/home/u/.grok/bin/agent2", "none"},
      {"/home/u/.grok/bin/agent\n", "none"},
      {"/home/u/.gro\u212A/bin/agent", "none"},  // Kelvin sign is not k
      {"codex-aarch64-apple-darwin", "codex"},
      {"/x/codex-x86_64-unknown-linux-musl", "codex"},
      {"codex-riscv-linux", "none"},
      // Kilo names itself, under both names, as the agents it forks.
      {"kilo", "kilo"},
      {"/x/.bin/kilocode", "kilocode"},
      {"kilo-helper", "none"},
  };
  for (const Case& c : cases) {
    std::optional<AgentName> a = known_agent_of_program(c.path);
    EXPECT_EQ(a ? std::string(*a) : "none", c.agent) << c.path;
  }
}

// The package is matched by its scoped npm name anywhere in the path, with either separator, with
// no need for node_modules above it. The match is case-sensitive and starts at a segment boundary,
// so "my-opencode-ai" does not count.
TEST(PackagePath, FirstPackageOnThePath) {
  EXPECT_EQ(agent_of_package_path("/usr/lib/node_modules/@openai/codex/bin/codex.js"), "codex");
  EXPECT_EQ(agent_of_package_path("C:\\npm\\node_modules\\@github\\copilot\\index.js"), "copilot");
  EXPECT_EQ(agent_of_package_path("/x/node_modules/opencode-ai"), "opencode");  // "/" appended
  EXPECT_EQ(agent_of_package_path("/x/@anthropic-ai/claude-code/cli.js"), "claude");
  EXPECT_FALSE(agent_of_package_path("/x/@OpenAI/codex/cli.js"));  // case-sensitive
  EXPECT_FALSE(agent_of_package_path("/x/my-opencode-ai/cli.js"));
}

// An agent counts only if its first command word is absent or is not a non-session word such as
// "mcp", "review" or "--version". Option values are skipped when the option takes one, "--" ends
// the search, and any "--type=" argument marks a helper process. Paths inside an .app bundle are
// rejected. E.g. for {"claude", "--model", "mcp"}, "mcp" is consumed as the model, so no word
// remains and claude is found. With "--model=x" the value is inline, so "mcp" becomes the first
// word and the result is none. A shell counts only when the script is its sole argument.
TEST(CommandLine, AgentOfCommandLine) {
  struct Case {
    Argv argv;
    const char* agent;
  };
  const Case cases[] = {
      {{}, "none"},
      {{"claude"}, "claude"},
      {{"claude", "mcp", "serve"}, "none"},
      {{"claude", "--model", "mcp"}, "claude"},  // the value of --model
      {{"claude", "--model=x", "mcp"}, "none"},
      {{"claude", "-p", "hi"}, "claude"},
      {{"claude", "--version"}, "none"},
      {{"claude", "--help=1"}, "none"},
      {{"claude", "--", "mcp"}, "claude"},
      {{"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js"}, "codex"},
      {{"node", "--inspect", "/usr/lib/node_modules/@openai/codex/bin/codex.js", "login"}, "none"},
      {{"/usr/bin/node", "/x/cli.js"}, "none"},
      {{"/opt/x/node_modules/@openai/codex/vendor/codex"}, "codex"},
      {{"/opt/x/node_modules/@openai/codex/vendor/codex-helper"}, "none"},
      {{"/opt/x/node_modules/@openai/codex/bin/run.mjs"}, "codex"},
      {{"bash", "-lc", "claude"}, "none"},
      {{"bash", "claude"}, "claude"},
      {{"zsh", "-x", "claude", "-c"}, "none"},  // any argument after the shell
      {{"python3", "-u", "/x/copilot"}, "copilot"},
      {{"python3", "/x/tool.py"}, "none"},
      {{"node"}, "none"},
      {{"node", "", "x"}, "none"},
      {{"/Applications/Some.app/Contents/MacOS/claude"}, "none"},
      {{"C:\\Apps\\Some.app\\Contents\\Frameworks\\claude"}, "none"},
      {{"claude", "--type=renderer"}, "none"},
      {{"--type=gpu"}, "none"},
      {{"claude", "--type="}, "none"},
      {{"codex-aarch64-apple-darwin"}, "codex"},
      {{"/home/u/.grok/bin/agent"}, "grok"},
      {{"agy"}, "antigravity"},
      {{"cursor-agent"}, "cursor"},
      {{"grok", "-m", "x"}, "grok"},
      {{"grok", "-m", "models"}, "none"},  // -m takes no value for grok
      {{"codex", "-m", "models"}, "codex"},
      {{"codex", "review"}, "none"},
      {{"antigravity", "-i", "help"}, "antigravity"},
      {{"antigravity", "--prompt-interactive=x", "help"}, "antigravity"},
      {{"antigravity", "help"}, "none"},
      {{"antigravity", "-p"}, "none"},
      {{"kilo"}, "kilo"},
      {{"kilo", "mcp"}, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(agent_text(c.argv), c.agent) << show(c.argv);
}

// The first argument that is neither an option nor an option's value comes back, even when it is
// empty. "--help" is returned as the word, while "--", a missing value or running off the end
// gives none. For antigravity, "-i" is a prompt option, so the search ends with no word, while
// "--hub" comes back as the word.
TEST(CommandLine, FirstCommandWord) {
  EXPECT_EQ(first_command_word("claude", Argv{"--model", "opus", "fix it"}), "fix it");
  EXPECT_EQ(first_command_word("claude", Argv{"-x", "", "y"}), "");
  EXPECT_EQ(first_command_word("claude", Argv{"-x", "--help"}), "--help");
  EXPECT_FALSE(first_command_word("claude", Argv{"-x", "--", "y"}));
  EXPECT_FALSE(first_command_word("claude", Argv{"--model"}));
  EXPECT_FALSE(first_command_word("antigravity", Argv{"-i", "x"}));
  EXPECT_EQ(first_command_word("antigravity", Argv{"--hub", "x"}), "--hub");
}

// option_name cuts at the first "=", so "--model=a=b" gives "--model" and "=x" gives an empty
// name. option_takes_value works from per-agent lists: "-m" takes a value for claude, codex and
// kilo but not for grok or antigravity. A name still carrying "=x" never matches.
TEST(CommandLine, OptionNameAndValues) {
  EXPECT_EQ(option_name("--model=a=b"), "--model");
  EXPECT_EQ(option_name("-p"), "-p");
  EXPECT_EQ(option_name("=x"), "");
  EXPECT_TRUE(option_takes_value("claude", "-m"));
  EXPECT_TRUE(option_takes_value("codex", "-m"));
  EXPECT_TRUE(option_takes_value("kilo", "-m"));
  EXPECT_TRUE(option_takes_value("copilot", "--model"));
  EXPECT_FALSE(option_takes_value("grok", "-m"));
  EXPECT_FALSE(option_takes_value("antigravity", "-m"));
  EXPECT_FALSE(option_takes_value("claude", "--model=x"));
  EXPECT_FALSE(option_takes_value("copilot", "--add-dir"));  // session rules are apart
}

// Print and prompt-file options make a one-shot run, but codex reads "-p" as a profile and stays
// interactive. A consumed value hides a word: {"codex", "-m", "exec"} stays interactive because
// "exec" is taken as the model, unlike {"codex", "exec", "x"}. Agents with their own session rules
// judge the first word by their own lists: hermes treats "foo" as one-shot, while muse takes
// "write a poem" as a prompt and opencode takes "./project".
TEST(InteractiveSession, Rules) {
  struct Case {
    Argv argv;
    bool interactive;
  };
  const Case cases[] = {
      {{}, false},
      {{"claude"}, true},
      {{"claude", "-p", "hi"}, false},
      {{"claude", "--print=x"}, false},
      {{"claude", "--prompt-file", "x"}, false},
      {{"claude", "--", "-p"}, true},
      {{"claude", "--model", "-p"}, true},  // the value is skipped
      {{"claude", "mcp", "serve"}, false},
      // Kilo runs OpenCode's command line.
      {{"kilo"}, true},
      {{"kilo", "run", "x"}, false},
      {{"kilocode", "--prompt", "x"}, true},
      {{"codex", "-p", "work"}, true},  // a profile for codex
      {{"codex", "--profile", "work"}, true},
      {{"codex", "--print"}, false},
      {{"codex", "exec", "x"}, false},
      {{"codex", "e"}, false},
      {{"codex", "-m", "exec"}, true},
      {{"codex", "--", "exec"}, true},
      {{"grok", "-p", "x"}, false},
      {{"grok", "--single", "x"}, false},
      {{"grok", "-m", "x"}, true},
      {{"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js"}, true},
      {{"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js", "exec"}, false},
      {{"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", "-p", "x"}, false},
      {{"bash", "claude", "-p"}, false},
      {{"antigravity", "--prompt"}, false},
      {{"antigravity", "-i", "fix"}, true},
      // Session rules.
      {{"hermes"}, true},
      {{"hermes", "chat"}, true},
      {{"hermes", "-q", "x"}, false},
      {{"hermes", "foo"}, false},
      {{"hermes", "-m", "foo", "chat"}, true},
      {{"hermes", "-m=foo", "chat"}, true},
      {{"hermes", "--version"}, false},
      {{"opencode", "--version"}, false},
      {{"opencode", "-V"}, false},
      {{"opencode", "--", "run"}, true},
      {{"opencode", "run"}, false},
      {{"opencode", "login"}, false},
      {{"opencode", "--session", "run"}, true},
      {{"opencode", "--completions=zsh"}, false},
      {{"opencode", "./project"}, true},
      {{"copilot"}, true},
      {{"copilot", "-p", "x"}, false},
      {{"copilot", "--acp"}, false},
      {{"copilot", "--model", "help"}, true},
      {{"copilot", "help"}, false},
      {{"copilot", "mcp"}, false},
      {{"/usr/bin/cursor-agent"}, true},
      {{"cursor-agent", "--list-models"}, false},
      {{"cursor-agent", "whoami"}, false},
      {{"cursor-agent", "-H", "whoami"}, true},
      {{"muse", "exec"}, false},
      {{"muse", "-c", "exec"}, true},
      {{"muse", "-h"}, false},
      {{"muse", "write a poem"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_interactive_session(c.argv), c.interactive) << show(c.argv);
  }
}

// The program that starts the row's agent by itself, or none.
std::optional<std::string> program_of(const AgentProfile& row) {
  // A self-named row is started by its own name, otherwise by its first alias. A row with neither
  // gives no program, and the table tests then skip their command-line checks for it.
  if (row.names_itself) return std::string(row.name);
  if (!row.aliases.empty()) return std::string(row.aliases.front());
  return std::nullopt;
}

bool contains(std::span<const std::string_view> names, std::string_view word) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

// Every entry of every row has its effect.
TEST(AgentTables, NonSessionCommands) {
  // Every shared non-session word must count for every row. Placed after an inline "--model=x",
  // which consumes nothing, the word must also stop recognition. Rows with session rules are the
  // exception, because they judge first words themselves. Row-specific words must stop recognition
  // even as the bare first argument.
  for (const AgentProfile& row : agent_profiles()) {
    const std::optional<std::string> program = program_of(row);
    for (std::string_view w : agent_lists::non_session_commands) {
      EXPECT_TRUE(is_non_session_command(row.name, w)) << row.name << " " << w;
      if (program && !row.session_rules) {
        EXPECT_EQ(agent_text({*program, "--model=x", std::string(w)}), "none")
            << row.name << " " << w;
      }
    }
    for (std::string_view w : row.non_session_commands) {
      EXPECT_TRUE(is_non_session_command(row.name, w)) << row.name << " " << w;
      if (program) {
        EXPECT_EQ(agent_text({*program, std::string(w)}), "none") << row.name << " " << w;
      }
      // Another agent's word is a prompt, unless it is everyone's.
      EXPECT_EQ(is_non_session_command("kilo", w), contains(agent_lists::non_session_commands, w))
          << w;
    }
  }
  // "cloud" is in codex's own list only, so for claude it is a prompt.
  EXPECT_TRUE(is_non_session_command("codex", "cloud"));
  EXPECT_FALSE(is_non_session_command("claude", "cloud"));
  // "--" options are compared by name.
  EXPECT_TRUE(is_non_session_command("claude", "--chrome-native-host=1"));
  EXPECT_TRUE(is_non_session_command("kilo", "--version=2"));
  // Per these cases, "-v=2" is not matched to any entry the way "--version=2" is, and a bare "--"
  // is never a command.
  EXPECT_FALSE(is_non_session_command("kilo", "-v=2"));
  EXPECT_FALSE(is_non_session_command("kilo", "--"));
}

TEST(AgentTables, ValueOptions) {
  for (const AgentProfile& row : agent_profiles()) {
    // A row with no value options of its own is checked against the shared default list. For {o,
    // "mcp", "prompt"}, "mcp" must be consumed as o's value, so "prompt" is the first word. If o
    // is also one of the row's prompt options, the search ends there and no word comes back.
    const std::span<const std::string_view> options =
        row.value_options.empty()
            ? std::span<const std::string_view>(agent_lists::default_value_options)
            : row.value_options;
    for (std::string_view o : options) {
      EXPECT_TRUE(option_takes_value(row.name, o)) << row.name << " " << o;
      // The option's value is never taken for a command word (an
      // interactive prompt ends the search instead).
      std::optional<std::string> word =
          first_command_word(row.name, Argv{std::string(o), "mcp", "prompt"});
      EXPECT_EQ(word.value_or("none"), contains(row.prompt_options, o) ? "none" : "prompt")
          << row.name << " " << o;
    }
  }
  // "--effort" takes a value for claude but not for kilo, so per-row lists differ beyond the
  // defaults.
  EXPECT_TRUE(option_takes_value("kilo", "--model"));
  EXPECT_FALSE(option_takes_value("kilo", "--effort"));
  EXPECT_TRUE(option_takes_value("claude", "--effort"));
  EXPECT_EQ(first_command_word("antigravity", Argv{"-i", "mcp"}), std::nullopt);
}

TEST(AgentTables, SessionRules) {
  // Set once any row has rules, so the final check fails if the loop tested nothing.
  bool any = false;
  for (const AgentProfile& row : agent_profiles()) {
    // The lookup by name must return the very pointer the row holds, so the lookup and the table
    // cannot drift apart.
    const SessionRules* rules = session_rules(row.name);
    EXPECT_EQ(rules, row.session_rules) << row.name;
    if (rules == nullptr) continue;
    any = true;
    const std::optional<std::string> program = program_of(row);
    // ASSERT ends the test here, since every later check needs a program to put first in argv.
    ASSERT_TRUE(program) << row.name;
    // The word after the option's value must keep the session open. That is "chat" where the rules
    // list session commands, since an unlisted word is then one-shot, and otherwise the prompt
    // "work".
    const std::string first_word = rules->session_commands.empty() ? "work" : "chat";
    EXPECT_TRUE(is_interactive_session(Argv{*program})) << row.name;
    for (std::string_view o : rules->one_shot_options) {
      EXPECT_FALSE(is_interactive_session(Argv{*program, std::string(o)})) << row.name << " " << o;
    }
    for (std::string_view o : rules->value_options) {
      // The value is consumed: "help" is not the first word.
      EXPECT_EQ(is_interactive_session(Argv{*program, std::string(o), "help", first_word}),
                !contains(rules->one_shot_options, o))
          << row.name << " " << o;
    }
    for (std::string_view w : rules->non_session_commands) {
      EXPECT_FALSE(is_interactive_session(Argv{*program, std::string(w)})) << row.name << " " << w;
    }
    for (std::string_view w : rules->session_commands) {
      EXPECT_TRUE(is_interactive_session(Argv{*program, std::string(w)})) << row.name << " " << w;
      // With a session-command list, an unlisted word such as "work" is one-shot.
      EXPECT_FALSE(is_interactive_session(Argv{*program, "work"})) << row.name;
    }
    // Each shared version or help flag, as the sole argument, must make the run one-shot for every
    // rule-driven agent.
    for (std::string_view f : agent_lists::version_help_flags) {
      EXPECT_FALSE(is_interactive_session(Argv{*program, std::string(f)})) << row.name << " " << f;
    }
  }
  EXPECT_TRUE(any);
  EXPECT_NE(session_rules("hermes"), nullptr);
  EXPECT_EQ(session_rules("claude"), nullptr);
  // kilo shares opencode's rules object, and the lookup is case-sensitive.
  EXPECT_EQ(session_rules("kilo"), session_rules("opencode"));
  EXPECT_EQ(session_rules("Hermes"), nullptr);
}

// Self-named rows are recognised by their name even with ".exe". Other rows must not be, so only
// their aliases identify them. Each alias maps back to its row both as a known agent and as a
// display name. Rows with an npm package are found from a script under node_modules, alone and as
// a command line.
TEST(AgentTables, ProgramsLaunchersAndPackages) {
  for (const AgentProfile& row : agent_profiles()) {
    if (row.names_itself) {
      EXPECT_EQ(known_agent_of_program("/bin/" + std::string(row.name) + ".exe"), row.name);
    } else {
      EXPECT_EQ(known_agent_of_program("/bin/" + std::string(row.name)), std::nullopt) << row.name;
    }
    for (std::string_view alias : row.aliases) {
      EXPECT_EQ(known_agent_of_program("/bin/" + std::string(alias)), row.name) << alias;
      EXPECT_EQ(agent_name_of_program(alias), row.name) << alias;
    }
    if (row.npm_package.empty()) continue;
    std::string script = "/lib/node_modules/" + std::string(row.npm_package) + "/bin/start.js";
    EXPECT_EQ(agent_of_package_path(script), row.name) << row.npm_package;
    EXPECT_EQ(agent_text({script}), row.name) << row.npm_package;
  }
  const std::string codex = "/lib/node_modules/@openai/codex/bin/codex.js";
  // Launchers pass through to the script even with ".exe" and a "-c" before it. Shells pass
  // through only when the script follows directly, since "-ec" gives none. perl, which is in
  // neither list, gives none.
  for (std::string_view launcher : agent_lists::launcher_programs) {
    EXPECT_EQ(agent_text({std::string(launcher), codex}), "codex") << launcher;
    EXPECT_EQ(agent_text({std::string(launcher) + ".exe", "-c", codex}), "codex") << launcher;
  }
  for (std::string_view shell : agent_lists::shell_programs) {
    EXPECT_EQ(agent_text({std::string(shell), codex}), "codex") << shell;
    EXPECT_EQ(agent_text({std::string(shell), "-ec", codex}), "none") << shell;
  }
  EXPECT_EQ(agent_text({"perl", codex}), "none");
  // Each print flag alone after claude must make the run one-shot.
  for (std::string_view flag : agent_lists::print_flags) {
    EXPECT_FALSE(is_interactive_session(Argv{"claude", std::string(flag)})) << flag;
  }
}

TEST(LaunchSplit, SplitsAtJavaScriptWhiteSpace) {
  std::vector<std::string> words;
  size_t last = 0;
  const std::string text = "claude\u3000--model  opus\u0085x";
  // Each word is the text between the end of one match and the start of the next, and the tail
  // after the last match is the final word.
  for (const Match& m : launch_split_pattern.find_all(text)) {
    words.emplace_back(text.substr(last, m.start() - last));
    last = m.end();
  }
  words.emplace_back(text.substr(last));
  EXPECT_EQ(words, (std::vector<std::string>{"claude", "--model", "opus\u0085x"}));
}

}  // namespace
}  // namespace mossbank::screen
