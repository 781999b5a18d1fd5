/*
 * Holds the compile-time table of known agents and the lookup over it. Each profile is built by a
 * constexpr function from constant lists, patterns and rule structs in the unnamed namespace. kilo
 * copies the opencode profile and overrides a few fields, and typed_only sets only a name and
 * typing. The results are gathered into one constinit array of seventeen profiles: agent_profiles
 * exposes the whole array, and agent_profile searches it by exact name. All these tables have
 * static storage, so the pointers and views the profiles hold stay valid for the whole run.
 */
#include "screen/agent_profiles.h"

#include <algorithm>

#include "base/text.h"

namespace mossbank::screen {

namespace {

// An initializer with more entries than N fails to compile, but one with fewer leaves empty views
// at the end, so N must be kept equal to the count of entries.
template <size_t N>
using List = std::array<std::string_view, N>;

// Failure text for the patterns here that are not box patterns. Box patterns pass
// kBoxPatternFailure, and the side-box patterns pass none.
constexpr std::string_view kPatternFailure = "a wrapper pattern";

// Typing: interrupt keys, then whether several lines may be typed.
constexpr TypingProfile kEscTyping{kEscKey, Typing::kLines, false};
// Two interrupt keys. Used by copilot, by opencode (and through it both kilo profiles) and by
// crush.
constexpr TypingProfile kEscEscTyping{kEscEscKeys, Typing::kLines, false};
// The one-line variants: muse and antigravity use Esc, while hermes and goose use Ctrl-C.
constexpr TypingProfile kOneLineTyping{kEscKey, Typing::kOneLine, false};
constexpr TypingProfile kCtrlCOneLineTyping{kCtrlCKey, Typing::kOneLine, false};

// Claude Code.
constexpr List<8> kClaudeNonSession = {
    "--chrome-native-host", "attach", "daemon", "bg-pty-host", "agents", "logs", "stop", "rm"};
// --session-id appears here, in the new-session list and among the session-id options, so a change
// to that flag must touch all three.
constexpr List<13> kClaudeValueOptions = {"-m",
                                          "--model",
                                          "--settings",
                                          "--append-system-prompt",
                                          "--system-prompt",
                                          "--session-id",
                                          "--permission-mode",
                                          "--permission-prompt-tool",
                                          "--output-format",
                                          "--input-format",
                                          "--mcp-config",
                                          "--fallback-model",
                                          "--effort"};
constexpr List<1> kClaudeNewSession = {"--session-id"};
constexpr List<3> kClaudeSessionIds = {"--resume", "-r", "--session-id"};
// Captures what follows the mark and one space or no-break space: "❯ fix it" gives "fix it", and a
// bare "❯" with no space does not match.
constinit const ScreenPattern claude_box_line{"^❯[ \u00a0](.*)$", kPatternFailure};
constexpr List<1> kClaudeNewCommands = {"/clear"};
// Positional fields: the box-line pattern, the commands, then a pattern slot and a last field that
// only grok's rule fills.
constexpr NewConversationRule kClaudeNewConversation{
    &claude_box_line, kClaudeNewCommands, nullptr, {}};
// The restart's options come in the lists below. kClaudeValued overlaps kClaudeValueOptions but is
// not the same: it adds --agent, --agents, --setting-sources and --plugin-dir and leaves out -m,
// --session-id and the format options, with --mcp-config moved to the variadic list.
constexpr List<8> kClaudeBare = {"--dangerously-skip-permissions",
                                 "--allow-dangerously-skip-permissions",
                                 "--verbose",
                                 "--ide",
                                 "--strict-mcp-config",
                                 "--chrome",
                                 "--no-chrome",
                                 "--disable-slash-commands"};
constexpr List<11> kClaudeValued = {
    "--model",         "--effort",          "--permission-mode", "--append-system-prompt",
    "--system-prompt", "--settings",        "--fallback-model",  "--agent",
    "--agents",        "--setting-sources", "--plugin-dir"};
constexpr List<6> kClaudeVariadic = {"--add-dir",         "--allowedTools",     "--allowed-tools",
                                     "--disallowedTools", "--disallowed-tools", "--mcp-config"};
// The fourth restart slot. -c here is a session option, while in codex's lists -c is a valued
// config option.
constexpr List<3> kClaudeSession = {"--continue", "-c", "--fork-session"};
constexpr List<1> kClaudeSetsModel = {"--model"};
constexpr List<1> kClaudeSetsEffort = {"--effort"};
// One group may mix a valued option with a bare flag; --dangerously-skip-permissions is also in
// kClaudeBare.
constexpr List<2> kClaudeSetsPermissions = {"--permission-mode", "--dangerously-skip-permissions"};
// One group per setting, in the order model, effort, permissions; codex's array keeps the same
// order.
constexpr Names kClaudeSets[] = {kClaudeSetsModel, kClaudeSetsEffort, kClaudeSetsPermissions};
// Positional: the fifth slot holds the session-id options and the sixth, left empty, is where
// codex puts its session commands. Codex also fills the last slot, which is empty here.
constexpr RestartOptions kClaudeRestart{
    kClaudeBare, kClaudeValued, kClaudeVariadic, kClaudeSession, kClaudeSessionIds, {}, kClaudeSets,
    {}};
constexpr List<6> kClaudeKeyVariables = {"ANTHROPIC_API_KEY",       "ANTHROPIC_AUTH_TOKEN",
                                         "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK",
                                         "CLAUDE_CODE_USE_VERTEX",  "CLAUDE_CODE_USE_FOUNDRY"};
// An environment variable name, a dotted folder name and the key variables, in the order codex's
// sign-in also uses.
constexpr HookSignIn kClaudeSignIn{"CLAUDE_CONFIG_DIR", ".claude", kClaudeKeyVariables};

// Codex.
constexpr List<14> kCodexNonSession = {
    "agents", "queue",   "review", "plugin",    "remote-control",   "app",   "apply",
    "a",      "archive", "delete", "unarchive", "migrate-rollouts", "cloud", "help"};
// Short and long spellings are listed as separate entries, since names are compared as whole
// strings.
constexpr List<18> kCodexValueOptions = {
    "-m", "--model", "-c",       "--config",  "-p",        "--profile",
    "-C", "--cd",    "-s",       "--sandbox", "-a",        "--ask-for-approval",
    "-i", "--image", "--enable", "--disable", "--add-dir", "--local-provider"};
constexpr List<2> kCodexOneShotCommands = {"exec", "e"};
constexpr List<1> kCodexSessionIds = {"resume"};
constexpr TypingProfile kCodexTyping{kEscKey, Typing::kLinesToo, true};
// Codex's bare box: "› text" with two-blank continuation rows and a status
// row below.
constinit const ScreenPattern codex_prompt{"^(›(?:[ \\t]|$))", kBoxPatternFailure};
// Captures the two-space indent only when a non-space follows, so a blank row never counts as a
// continuation.
constinit const ScreenPattern codex_continuation{"^( {2}){js_nonspace}", kBoxPatternFailure};
// A status row: two spaces, text, then " · " before a path that starts with "~", "/" or a drive
// such as "C:\", for example "  model · ~/work".
constinit const ScreenPattern codex_bottom{"^ {2}{js_nonspace}.* · (?:[~/]|[A-Za-z]:\\\\)",
                                           kBoxPatternFailure};
// Anchored at both ends, so a row only counts as a placeholder when it is one of the two texts
// alone.
constinit const ScreenPattern codex_placeholder{
    "^(?:Ask Codex to do anything|Ask a follow-up question)$", kBoxPatternFailure};
constinit const ScreenPattern codex_cleanup{"[\\u{2800}-\\u{28ff}]", kBoxPatternFailure};
// Each letter is written as a class of both cases, so any casing matches. The first alternative
// needs the phrase at a line start after optional spaces and ending at an ASCII word boundary; the
// second may sit anywhere in the text.
constinit const ScreenPattern codex_exclusion{
    "(?:^|\\n){js_space}*[Aa][Gg][Ee][Nn][Tt] [Cc][Oo][Mm][Mm][Aa][Nn][Dd] "
    "[Cc][Ee][Nn][Tt][Ee][Rr](?-u:\\b)|[Bb][Aa][Cc][Kk] [Tt][Oo] [Aa][Gg][Ee][Nn][Tt] "
    "[Cc][Oo][Mm][Mm][Aa][Nn][Dd] [Cc][Ee][Nn][Tt][Ee][Rr]",
    kBoxPatternFailure};
// The "?" is escaped, so the literal text "? for shortcuts" is matched.
constinit const ScreenPattern codex_footer{"\\? for shortcuts", kBoxPatternFailure};
// U+2800..U+28FF are E2 A0 80 .. E2 A3 BF.
bool has_braille(std::string_view row) {
  // Each 0xE2 byte is tested by its next byte. For "⠋" (E2 A0 8B) the second byte is A0, so the
  // result is true; for "│" (E2 94 82) it is 94, and the search goes on past that byte. A trailing
  // E2 with nothing after it is passed over.
  for (size_t at = 0; (at = row.find('\xE2', at)) != std::string_view::npos; ++at) {
    if (at + 1 < row.size() && static_cast<unsigned char>(row[at + 1]) >= 0xA0 &&
        static_cast<unsigned char>(row[at + 1]) <= 0xA3) {
      return true;
    }
  }
  // No braille lead pair was found, including on an empty row.
  return false;
}
// Both alternatives of the exclusion end in "command center", in any case.
bool mentions_command_center(std::string_view screen) {
  // A cheap pre-check before the exclusion pattern: it compares the ascii_lower copy against the
  // lowercase phrase, so a screen that fails here cannot match the exclusion.
  return ascii_lower(screen).find("command center") != std::string::npos;
}
// Positional: prompt, continuation, bottom, placeholder, cleanup, exclusion, footer, a row test,
// then a screen test. Grok's box leaves the exclusion, footer and screen test null.
constexpr BoxPatterns kCodexBox{
    codex_prompt,     codex_continuation, codex_bottom, codex_placeholder,      codex_cleanup,
    &codex_exclusion, &codex_footer,      has_braille,  mentions_command_center};
// Captures after "› " only. A bare "›" matches codex_prompt but not this line pattern, which needs
// the space.
constinit const ScreenPattern codex_box_line{"^› (.*)$", kPatternFailure};
// Shared with the opencode rule, so both profiles start a new conversation with the same command.
constexpr List<1> kNewCommands = {"/new"};
// Fills only the box line and commands, like claude's rule.
constexpr NewConversationRule kCodexNewConversation{&codex_box_line, kNewCommands, nullptr, {}};
constexpr List<7> kCodexBare = {
    "--oss",      "--full-auto", "--dangerously-bypass-approvals-and-sandbox",
    "--yolo",     "--search",    "--no-alt-screen",
    "--no-daemon"};
// The same sixteen names as kCodexValueOptions minus -i and --image, which are the variadic pair
// on the next line.
constexpr List<16> kCodexValued = {"-c",
                                   "--config",
                                   "-m",
                                   "--model",
                                   "-p",
                                   "--profile",
                                   "-s",
                                   "--sandbox",
                                   "-a",
                                   "--ask-for-approval",
                                   "-C",
                                   "--cd",
                                   "--local-provider",
                                   "--enable",
                                   "--disable",
                                   "--add-dir"};
constexpr List<2> kCodexVariadic = {"-i", "--image"};
// Session options here are bare flags; the session commands below are subcommands, and they fill
// the sixth restart slot that claude leaves empty.
constexpr List<2> kCodexSession = {"--last", "--all"};
constexpr List<2> kCodexSessionCommands = {"resume", "fork"};
constexpr List<2> kCodexSetsModel = {"-m", "--model"};
// A bare key, not a flag, unlike every other group; this profile's restart also fills the last
// slot with -c and --config.
constexpr List<1> kCodexSetsEffort = {"model_reasoning_effort"};
// Mixes valued options (-s, -a and their long forms) with three bare flags from kCodexBare.
constexpr List<7> kCodexSetsApprovals = {"-s",
                                         "--sandbox",
                                         "-a",
                                         "--ask-for-approval",
                                         "--dangerously-bypass-approvals-and-sandbox",
                                         "--full-auto",
                                         "--yolo"};
constexpr Names kCodexSets[] = {kCodexSetsModel, kCodexSetsEffort, kCodexSetsApprovals};
constexpr List<2> kCodexConfig = {"-c", "--config"};
// Positional as for claude, with the session-id slot empty and the session commands and config
// options filled.
constexpr RestartOptions kCodexRestart{kCodexBare,    kCodexValued, kCodexVariadic,
                                       kCodexSession, {},           kCodexSessionCommands,
                                       kCodexSets,    kCodexConfig};
constexpr List<2> kCodexKeyVariables = {"OPENAI_API_KEY", "CODEX_API_KEY"};
constexpr HookSignIn kCodexSignIn{"CODEX_HOME", ".codex", kCodexKeyVariables};

// GitHub Copilot.
constexpr List<31> kCopilotValueOptions = {"--add-dir",
                                           "--add-github-mcp-tool",
                                           "--add-github-mcp-toolset",
                                           "--additional-mcp-config",
                                           "--agent",
                                           "--attachment",
                                           "--auto-tier",
                                           "--context",
                                           "--disable-mcp-server",
                                           "--dynamic-retrieval",
                                           "--enable-mcp-server",
                                           "--extension-sdk-path",
                                           "-i",
                                           "--interactive",
                                           "--log-dir",
                                           "--log-level",
                                           "--max-ai-credits",
                                           "--max-autopilot-continues",
                                           "--mcp-github-auth",
                                           "--mode",
                                           "--model",
                                           "-n",
                                           "--name",
                                           "--output-format",
                                           "--plugin-dir",
                                           "-p",
                                           "--prompt",
                                           "--reasoning-effort",
                                           "--session-id",
                                           "--stream",
                                           "--usage-output-file"};
// -p and --prompt are also value options, so they take an argument; --acp is not in the value
// list.
constexpr List<3> kCopilotOneShot = {"-p", "--prompt", "--acp"};
constexpr List<11> kCopilotNonSession = {"app",      "help",        "init",     "version",
                                         "workflow", "sessions",    "memories", "plugin",
                                         "skill",    "instruction", "lsp"};
// Positional: value options, one-shot options, non-session commands, then three empty slots; only
// hermes fills the sixth.
constexpr SessionRules kCopilotRules{
    kCopilotValueOptions, kCopilotOneShot, kCopilotNonSession, {}, {}, {}};
// "◉ Working esc esc edit prompt"; one Esc in, "esc again to edit prompt".
constinit const ScreenPattern copilot_busy{"\\besc (?:esc|again to) edit prompt\\b",
                                           kPatternFailure};
// Matches only the second text of the busy pattern, so an armed screen always also counts as busy.
constinit const ScreenPattern copilot_armed{"\\besc again to edit prompt\\b", kPatternFailure};
// Each entry pairs an environment variable name with a header name.
constexpr HookHeader kCopilotHookHeaders[] = {{"COPILOT_ALLOW_ALL", "x-mossbank-copilot-allow-all"},
                                              {"COPILOT_HOME", "x-mossbank-copilot-home"}};

// OpenCode.
constexpr List<5> kOpencodeValueOptions = {"--server", "--session", "-s", "--prompt",
                                           "--log-level"};
// The only one-shot option listed for this profile.
constexpr List<1> kOpencodeOneShot = {"--completions"};
constexpr List<11> kOpencodeNonSession = {"run",       "acp",   "api",     "plugin",
                                          "models",    "stats", "session", "service",
                                          "uninstall", "pair",  "reload"};
constexpr SessionRules kOpencodeRules{
    kOpencodeValueOptions, kOpencodeOneShot, kOpencodeNonSession, {}, {}, {}};
// No box-line pattern, only the command, so this profile's new conversations can be spotted only
// by the command.
constexpr NewConversationRule kOpencodeNewConversation{nullptr, kNewCommands, nullptr, {}};
// The popup's rows are drawn indented, as the box under them.
constinit const ScreenPattern opencode_popup_row{"^[ \\t]*┃ (/[a-z][a-z0-9-]*) {2,}\\S",
                                                 kPatternFailure};
// A dialog's title row ends in its way out: "esc", or "esc/enter" (Help).
constinit const ScreenPattern opencode_dialog_title{"^\\S.*\\S {3,}esc(?:/enter)?$",
                                                    kPatternFailure};
// Row pattern: optional indent, "┃ ", a slash command captured, two or more spaces, then text; "
// ┃ /new   Start fresh" captures "/new". Title pattern: text ending in a non-space, three or more
// spaces, then "esc" or "esc/enter" at line end.
constexpr SlashPopupRule kOpencodePopup{opencode_popup_row, opencode_dialog_title};
// "esc interrupt" under the box; one Esc in, "esc again to interrupt" (Kilo too).
constinit const ScreenPattern opencode_busy{"\\besc (?:again to )?interrupt\\b", kPatternFailure};
// As with copilot, the armed text is a subset of the busy text.
constinit const ScreenPattern opencode_armed{"\\besc again to interrupt\\b", kPatternFailure};
// OpenCode's side box: "┃  Build · Stand-in model", "Ask anything…".
constinit const ScreenPattern opencode_status_row{"^[ \\t]*┃ {2}{js_nonspace}+ · {js_nonspace}"};
// The whole row is the placeholder, optionally followed by a quoted suggestion.
constinit const ScreenPattern opencode_placeholder{"^Ask anything…(?: \".*\")?$"};
constexpr SideBoxPatterns kOpencodeSideBox{opencode_status_row, opencode_placeholder};
// Kilo's: "┃  Code  · Stand-in model" (the mode's name padded), "Ask anything...".
constinit const ScreenPattern kilo_status_row{"^[ \\t]*┃ {2}{js_nonspace}+ {1,2}· {js_nonspace}"};
// Accepts the ellipsis character or three dots, each with an optional quoted suggestion.
constinit const ScreenPattern kilo_placeholder{"^Ask anything(?:…|\\.\\.\\.)(?: \".*\")?$"};
constexpr SideBoxPatterns kKiloSideBox{kilo_status_row, kilo_placeholder};

// Muse.
constexpr List<18> kMuseValueOptions = {"--agents",
                                        "--provider",
                                        "--preset",
                                        "--model",
                                        "--contributor-mode",
                                        "-c",
                                        "--config",
                                        "--reasoning-effort",
                                        "--base-url",
                                        "--image",
                                        "--workspace",
                                        "--worktree-base",
                                        "--worktree-existing",
                                        "--approval-mode",
                                        "--permission-profile",
                                        "--approval-judge",
                                        "--echo-delay-ms",
                                        "--sandbox-network"};
constexpr List<11> kMuseNonSession = {"exec",  "export",  "trace",  "model-profile",   "skills",
                                      "voice", "plugins", "schema", "session-message", "usage",
                                      "init"};
// No one-shot list; only value options and non-session commands are given.
constexpr SessionRules kMuseRules{kMuseValueOptions, {}, kMuseNonSession, {}, {}, {}};

// Hermes.
constexpr List<21> kHermesValueOptions = {
    "-z",         "--oneshot",   "--usage-file", "--cpu-profile", "-m",       "--model",
    "--provider", "--reasoning", "-t",           "--toolsets",    "--resume", "-r",
    "--in",       "--continue",  "-c",           "--skills",      "-s",       "-p",
    "--profile",  "-q",          "--query"};
// All four are also in kHermesValueOptions, so each takes an argument.
constexpr List<4> kHermesOneShot = {"-z", "--oneshot", "-q", "--query"};
constexpr List<1> kHermesSessionCommands = {"chat"};
// Fills the sixth SessionRules slot with "chat", the one profile here to do so.
constexpr SessionRules kHermesRules{kHermesValueOptions,   kHermesOneShot, {}, {}, {},
                                    kHermesSessionCommands};

// Grok Build.
constexpr List<22> kGrokNonSession = {
    "agent",  "clone",  "completions", "cursor-worker", "du",     "disk-usage",
    "export", "help",   "host-server", "inspect",       "leader", "memory",
    "models", "plugin", "sessions",    "trace",         "usage",  "version",
    "v",      "worker", "worktree",    "wrap"};
// -s and -r are listed here as options that take a value, in addition to their session lists
// below.
constexpr List<35> kGrokValueOptions = {"--add-dir",
                                        "--agent",
                                        "--agents",
                                        "--allow",
                                        "--allowedTools",
                                        "--allowed-tools",
                                        "--cwd",
                                        "--debug-file",
                                        "--deny",
                                        "--disallowedTools",
                                        "--disallowed-tools",
                                        "--json-schema",
                                        "--leader-socket",
                                        "--max-turns",
                                        "--output-format",
                                        "-p",
                                        "--single",
                                        "--permission-mode",
                                        "--prompt-file",
                                        "--prompt-json",
                                        "--reasoning-effort",
                                        "--effort",
                                        "-r",
                                        "--resume",
                                        "--rules",
                                        "-s",
                                        "--session-id",
                                        "--sandbox",
                                        "--system-prompt-override",
                                        "--system-prompt",
                                        "--tools",
                                        "-w",
                                        "--worktree",
                                        "--worktree-ref",
                                        "--ref"};
constexpr List<1> kGrokSessionIds = {"--resume"};
// -s sits in this separate exact-session list while --resume is in the session-id list, so the two
// are kept apart.
constexpr List<1> kGrokExactSessionOptions = {"-s"};
// Ctrl-C as the interrupt key, with multi-line typing as codex has, but the third field is false.
constexpr TypingProfile kGrokTyping{kCtrlCKey, Typing::kLinesToo, false};
// Grok's bare box: "│ > text   │" inside a rounded box whose bottom edge
// carries a status.
constinit const ScreenPattern grok_prompt{"^([ \\t]*│ [>❯] ?)", kBoxPatternFailure};
// Needs three spaces after the bar and then a non-space, so an empty row inside the box is no
// continuation.
constinit const ScreenPattern grok_continuation{"^([ \\t]*│ {3}){js_nonspace}", kBoxPatternFailure};
// Either a rounded or a square bottom edge, with text between its dashes; a bare edge with no text
// does not match.
constinit const ScreenPattern grok_bottom{
    "^[ \\t]*(?:╰─+ {js_nonspace}.* ─+╯|└─+ {js_nonspace}.* ─+┘)$", kBoxPatternFailure};
// The group is optional, so an empty row also matches as the placeholder.
constinit const ScreenPattern grok_placeholder{"^(?:Type a message\\.\\.\\.)?$",
                                               kBoxPatternFailure};
// Matches trailing blanks, any escape sequences, the right-hand "│" and whatever blanks or escapes
// follow, up to the line end, so a right border and its colouring are matched together.
constinit const ScreenPattern grok_cleanup{
    "[ \\t]+(?:\\x1b\\[[0-9;:?]*[A-Za-z])*│(?:\\x1b\\[[0-9;:?]*[A-Za-z]|[ \\t])*$",
    kBoxPatternFailure};
// A plain byte search for the three-byte "│" sequence anywhere in the row.
bool has_bar(std::string_view row) { return row.find("│") != std::string_view::npos; }
constexpr BoxPatterns kGrokBox{grok_prompt,      grok_continuation, grok_bottom,
                               grok_placeholder, grok_cleanup,      nullptr,
                               nullptr,          has_bar,           nullptr};
// The capture is lazy and the closing bar optional: "│ > hello   │" captures "hello", and "│ >
// │" matches with no capture.
constinit const ScreenPattern grok_box_line{"^[ \\t]*│ [>❯](?: (\\S.*?))?[ \\t]*│?$",
                                            kPatternFailure};
constinit const ScreenPattern grok_box_placeholder{"^Type a message\\.\\.\\.$", kPatternFailure};
// The only rule that fills the placeholder and the last field, and it lists no commands.
constexpr NewConversationRule kGrokNewConversation{
    &grok_box_line, {}, &grok_box_placeholder, "88;88;88"};
// Grok runs Claude Code's hooks and sets these for them.
constexpr List<2> kGrokHookMarks = {"GROK_HOOK_EVENT", "GROK_SESSION_ID"};

// Antigravity.
constexpr List<18> kAntigravityNonSession = {
    "-p",        "--print", "--prompt",  "--bg-updater", "--hub",          "acp",
    "agent",     "agents",  "changelog", "help",         "install",        "mcp",
    "mic-serve", "models",  "plugin",    "plugins",      "remote-control", "update"};
// -i and --prompt-interactive take a value and are also the prompt options on the next line.
constexpr List<17> kAntigravityValueOptions = {
    "--add-dir",       "--app_data_dir",  "--csrf_token", "--hub-port",
    "--agent",         "--conversation",  "--effort",     "-i",
    "--input-format",  "--json-schema",   "--log-file",   "--mode",
    "--output-format", "--print-timeout", "--project",    "--prompt-interactive",
    "--settings"};
constexpr List<2> kAntigravityPromptOptions = {"-i", "--prompt-interactive"};
constexpr List<1> kAntigravitySessionIds = {"--conversation"};
// Captures after ">" and one space or tab.
constinit const ScreenPattern antigravity_box_line{"^>[ \\t](.*)$", kPatternFailure};
// A box-line pattern only, with no commands.
constexpr NewConversationRule kAntigravityNewConversation{&antigravity_box_line, {}, nullptr, {}};

// Cursor's agent.
constexpr List<13> kCursorValueOptions = {
    "--api-key",       "-H",           "--header",       "-e",        "--endpoint",
    "--output-format", "--mode",       "--model",        "--sandbox", "--workspace",
    "--add-dir",       "--plugin-dir", "--worktree-base"};
// -p and --print are one-shot options but are not listed as value options for this profile.
constexpr List<3> kCursorOneShot = {"-p", "--print", "--list-models"};
constexpr List<15> kCursorNonSession = {"install-shell-integration",
                                        "uninstall-shell-integration",
                                        "logout",
                                        "plugin",
                                        "worker",
                                        "status",
                                        "whoami",
                                        "models",
                                        "team",
                                        "bedrock",
                                        "about",
                                        "create-chat",
                                        "generate-rule",
                                        "rule",
                                        "help"};
// Same shape as the copilot and opencode rules: three lists, then three empty slots.
constexpr SessionRules kCursorRules{
    kCursorValueOptions, kCursorOneShot, kCursorNonSession, {}, {}, {}};
// Aliases sit in the profile, but agent_profile compares only the name field, so "cursor-agent"
// and "agy" do not find a profile there.
constexpr List<1> kCursorAliases = {"cursor-agent"};
constexpr List<1> kAntigravityAliases = {"agy"};

// Fields not named take their defaults. This is the only profile with claude_overlays set, so
// read_menu runs the overlay filter only for "claude". With no menus set, it takes the generic
// path.
constexpr AgentProfile claude() {
  return {.name = "claude",
          .names_itself = true,
          .npm_package = "@anthropic-ai/claude-code",
          .non_session_commands = kClaudeNonSession,
          .value_options = kClaudeValueOptions,
          .new_session_options = kClaudeNewSession,
          .fork_option = "--fork-session",
          .session_id_options = kClaudeSessionIds,
          .session_id_start = SessionIdStart::kAlways,
          .claude_overlays = true,
          .input_box = InputBoxKind::kClaudePrompt,
          .typing = kEscTyping,
          .shows_work = true,
          .new_conversation = &kClaudeNewConversation,
          .talks_by_prompt_pane = true,
          .receipts = true,
          .exit_command = "/exit",
          .resume_word = "--resume",
          .restart = &kClaudeRestart,
          .vocation_option = "--append-system-prompt",
          .hooks_unnamed = true,
          .hook_sign_in = &kClaudeSignIn};
}

// menus is set, so read_menu uses only codex_menus and never the generic reader. The session lists
// are given directly rather than through session_rules, as for claude, grok and antigravity.
constexpr AgentProfile codex() {
  return {.name = "codex",
          .names_itself = true,
          .npm_package = "@openai/codex",
          .non_session_commands = kCodexNonSession,
          .value_options = kCodexValueOptions,
          .one_shot_commands = kCodexOneShotCommands,
          .session_id_options = kCodexSessionIds,
          .menus = &codex_menus,
          .input_box = InputBoxKind::kBare,
          .bare_box = &kCodexBox,
          .typing = kCodexTyping,
          .shows_work = true,
          .new_conversation = &kCodexNewConversation,
          .exit_command = "/quit",
          .resume_word = "resume",
          .restart = &kCodexRestart,
          .probe_before_run = true,
          .hook_sign_in = &kCodexSignIn};
}

// Command-line handling comes through session_rules, as for opencode, muse, hermes and cursor,
// rather than through the separate lists.
constexpr AgentProfile copilot() {
  return {.name = "copilot",
          .names_itself = true,
          .npm_package = "@github/copilot",
          .session_rules = &kCopilotRules,
          .menus = &copilot_menus,
          .input_box = InputBoxKind::kBetweenRules,
          .typing = kEscEscTyping,
          .busy = &copilot_busy,
          .interrupt_armed = &copilot_armed,
          .shows_work = true,
          .hook_headers = kCopilotHookHeaders};
}

// The base for both kilo profiles, which inherit every field here except those that kilo
// overrides.
constexpr AgentProfile opencode() {
  return {.name = "opencode",
          .names_itself = true,
          .npm_package = "opencode-ai",
          .session_rules = &kOpencodeRules,
          .menus = &opencode_menus,
          .input_box = InputBoxKind::kSide,
          .side_box = &kOpencodeSideBox,
          .typing = kEscEscTyping,
          .busy = &opencode_busy,
          .interrupt_armed = &opencode_armed,
          .shows_work = true,
          .new_conversation = &kOpencodeNewConversation,
          .slash_popup = &kOpencodePopup};
}

// Only the name, names_itself, the rules and the typing are set; everything else, menus included,
// is left at its default.
constexpr AgentProfile muse() {
  return {
      .name = "muse", .names_itself = true, .session_rules = &kMuseRules, .typing = kOneLineTyping};
}

constexpr AgentProfile hermes() {
  return {.name = "hermes",
          .names_itself = true,
          .session_rules = &kHermesRules,
          .typing = kCtrlCOneLineTyping};
}

// Hook events go through "claude" and are told apart by the marks in kGrokHookMarks; no exit
// command or restart is set.
constexpr AgentProfile grok() {
  return {.name = "grok",
          .names_itself = true,
          .non_session_commands = kGrokNonSession,
          .value_options = kGrokValueOptions,
          .session_id_options = kGrokSessionIds,
          .exact_session_options = kGrokExactSessionOptions,
          .session_id_start = SessionIdStart::kInteractive,
          .menus = &grok_menus,
          .input_box = InputBoxKind::kBare,
          .bare_box = &kGrokBox,
          .typing = kGrokTyping,
          .new_conversation = &kGrokNewConversation,
          .resume_word = "--resume",
          .hooks_through = "claude",
          .hook_marks = kGrokHookMarks};
}

// The one profile with prompt options and a ruled input box.
constexpr AgentProfile antigravity() {
  return {.name = "antigravity",
          .names_itself = true,
          .aliases = kAntigravityAliases,
          .non_session_commands = kAntigravityNonSession,
          .value_options = kAntigravityValueOptions,
          .prompt_options = kAntigravityPromptOptions,
          .session_id_options = kAntigravitySessionIds,
          .menus = &antigravity_menus,
          .input_box = InputBoxKind::kRuled,
          .typing = kOneLineTyping,
          .new_conversation = &kAntigravityNewConversation,
          .resume_word = "--conversation"};
}

// names_itself is left unset here, unlike every profile above.
constexpr AgentProfile cursor() {
  return {.name = "cursor",
          .aliases = kCursorAliases,
          .session_rules = &kCursorRules,
          .typing = kEscTyping};
}

// Kilo, OpenCode's fork: its command line, menus, interrupt and signs of
// work; a side box of its own kind; no package, new-conversation command or
// popups of OpenCode's.
constexpr AgentProfile kilo(std::string_view name) {
  // The copy keeps opencode's rules, menus, typing, busy and armed patterns and names_itself. The
  // name is a view, and the literals passed in kProfiles have static storage.
  AgentProfile profile = opencode();
  profile.name = name;
  profile.npm_package = {};
  profile.side_box = &kKiloSideBox;
  profile.new_conversation = nullptr;
  profile.slash_popup = nullptr;
  return profile;
}

// Agents known only by how they are typed into.
constexpr AgentProfile typed_only(std::string_view name, const TypingProfile& typing) {
  // Every other field keeps its default, so read_menu sends these names to the generic reader
  // without the overlay filter.
  return {.name = name, .typing = typing};
}

// Built during constant initialization from the functions above. The size must equal the number of
// entries: a shorter list would leave default profiles at the end.
constinit const std::array<AgentProfile, 17> kProfiles = {
    claude(),
    codex(),
    copilot(),
    opencode(),
    muse(),
    hermes(),
    grok(),
    antigravity(),
    cursor(),
    kilo("kilo"),
    kilo("kilocode"),
    typed_only("auggie", kEscTyping),
    typed_only("cn", kEscTyping),
    typed_only("kimi", kEscTyping),
    typed_only("cline", kEscTyping),
    typed_only("crush", kEscEscTyping),
    typed_only("goose", kCtrlCOneLineTyping),
};

}  // namespace

// Views the whole array. The span points into static storage, so holding it is valid for the run.
std::span<const AgentProfile> agent_profiles() { return kProfiles; }

// A linear, case-sensitive match on the name field only, returning the first match; aliases are
// not consulted. No profile has an empty name, so "" and an absent name both give nullptr.
const AgentProfile* agent_profile(std::optional<std::string_view> name) {
  if (!name) return nullptr;
  for (const AgentProfile& profile : kProfiles) {
    if (profile.name == *name) return &profile;
  }
  return nullptr;
}

}  // namespace mossbank::screen
