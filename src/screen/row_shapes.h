// What a screen row is drawn as: a rule, a prompt row, a row of frame, a
// side bar. Every reader asks these questions here, so that a row reads the
// same to all of them; where readers need different answers, each set is
// named here with the reason.
//
// The tests take one row of screen text (no "\n", escapes stripped) and run
// on every row of every screen, many of them after every key the user types,
// so they are written out by hand; the comment above each gives the pattern
// it stands for. "blank" is JavaScript's white space ({js_space}), which
// takes in the no-break space that Claude Code draws after its "❯".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mossbank::screen {

// ---- Rules ----------------------------------------------------------------

// ^[─━]{8,}
// The rule over and under an input box (Claude Code, Copilot); the generic
// reader takes a list right under one for the box, not a menu. It starts in
// the first column; text may follow it ("━━━━━━━━ title").
bool is_rule_row(std::string_view row);

// ^─{min_length,}$
// A row that is a light rule and nothing else, as Antigravity and Grok draw
// theirs: Grok also draws rules that end in a number ("──────────2─"),
// which are not the plain rule under its list. Antigravity's input box lies
// between rules of at least 20.
bool is_bare_rule_row(std::string_view row, size_t min_length = 8);

// [─━═▔]{6,}
// A row holding a rule anywhere, double and overline ones too: where the
// generic reader's menu title ends, whatever the agent draws around it.
bool has_rule_run(std::string_view row);

// ---- Prompt rows ----------------------------------------------------------

// ^[glyphs](?:blank|$)
// A prompt glyph in the first column, then a blank or the row's end:
// Claude Code's and Copilot's "❯" by default. Other readers name the glyphs
// of the prompts they look for: ">" (Antigravity's and Copilot's prompt
// under a list), ">" or "❯" (Grok's, Antigravity's input box).
bool is_prompt_row(std::string_view row, std::u32string_view glyphs = U"❯");

// ^(?:[>›❯]|\([^)]{1,3}\)>)(?:blank|$)
// Any agent's prompt row: ">", "›" or "❯", or a short mode in brackets
// before ">" ("(a)>"). The approval test takes the rows above one that is
// no option row as transcript.
bool is_agent_prompt_row(std::string_view row);

// ^!(?:blank|$)
// Claude Code's prompt in shell mode.
bool is_shell_mode_row(std::string_view row);

// ^[ \t]*[❯›▶]
// A row led by a prompt or cursor marker, indented or not: Claude Code's
// prompt, or a menu's cursor drawn over or under it.
bool is_prompt_marker_row(std::string_view row);

// Claude Code's input box, where it is: from the last row up to the second,
// the first prompt row (is_prompt_row; with shell_mode also
// is_shell_mode_row) with a rule directly above it.
std::optional<size_t> find_prompt_row(std::span<const std::string> rows, bool shell_mode);

// Claude Code's input box, when it is the last thing with a prompt or cursor
// on screen: the last row that is a marker row (or, with shell_mode, a
// shell-mode row), when it is a prompt row under a rule (a shell-mode row
// also needs a rule somewhere below it). A menu's cursor drawn below the box
// leaves none, where find_prompt_row still finds the box.
std::optional<size_t> find_open_prompt_row(std::span<const std::string> rows, bool shell_mode);

// ---- Frame ----------------------------------------------------------------

// ^(?:blank|[\-─━═╌┄┈╭╮╰╯┌┐└┘├┤┬┴┼╔╗╚╝▀▄╹])+$
// A row of only box drawing, dashes and blanks: the frame around a menu,
// where the question above it ends, and where the approval test's group of
// option rows ends. "▀", "▄" and "╹" draw OpenCode's box edges.
bool is_frame_row(std::string_view row);

// ^(?:blank|[╌┄┈-])+$
// A dashed separator, which the generic reader's menu title passes over
// rather than ends at.
bool is_dashed_row(std::string_view row);

// ^[┌└├╭╰][─━╌]*[┐┘┤╮╯]?$
// The top, bottom or divider of a box that the generic reader finds beside
// a menu (the row without its blanks and side bars): no part of its text.
bool is_box_edge_row(std::string_view row);

// ---- Side bars ------------------------------------------------------------

// The length in bytes of the side bar or blank (" ", "\t", "│", "┃", "║")
// that the text starts with (or ends with); 0 when there is none. Other
// white space stays in the text, for the readers of option texts to trim.
size_t side_bar_length(std::string_view text, bool at_start);

// The text without the blanks and side bars of side_bar_length at either
// end.
std::string_view trim_side_bar_ends(std::string_view text);

// The text without (?:blank|[│┃])+ at either end: the text of a box row that
// the generic reader finds beside a menu by its "│" or "┃". That text is
// the menu's question as it stands, so all white space goes (the no-break
// spaces that pad some rows too), where side_bar_length leaves it.
std::string_view trim_box_text(std::string_view text);

}  // namespace mossbank::screen
