// What a screen row is drawn as: a rule, a prompt row, a row of frame, a
// side bar. Every reader asks these questions here, so that a row reads the
// same to all of them; where readers need different answers, each set is
// named here with the reason.
//
// The tests take one row of screen text (no "\n", escapes stripped) and run
// on every row of every screen, many of them after every key the user types,
// so they are written out by hand; the comment beside each gives the pattern
// it stands for. "blank" is JavaScript's white space ({js_space}).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mossbank::screen {

// ---- Rules ----------------------------------------------------------------

// ^[─━]{8,}
// The rule over and under an input box (Claude Code, Copilot); it starts in
// the first column, and text may follow it ("━━━━━━━━ title").
bool is_rule_row(std::string_view row);

// [─━═▔]{6,}
// A row holding a rule anywhere, double and overline ones too: where the
// generic reader's menu title ends, whatever the agent draws around it.
bool has_rule_run(std::string_view row);

// ---- Prompt rows ----------------------------------------------------------

// ^[glyphs](?:blank|$)
// A prompt glyph in the first column, then a blank or the row's end:
// Claude Code's "❯ " by default; other agents name their glyphs (">" for
// Antigravity and Copilot, ">" and "❯" for Grok).
bool is_prompt_row(std::string_view row, std::u32string_view glyphs = U"❯");

// ^!(?:blank|$)
// Claude Code's prompt in shell mode.
bool is_shell_mode_row(std::string_view row);

// ^[ \t]*[❯›▶]
// A row led by a prompt or cursor marker, indented or not: the last such row
// on screen is the one the user types at, or a menu's cursor.
bool is_prompt_marker_row(std::string_view row);

// From the last row up to the second, the first prompt row (is_prompt_row;
// with shell_mode also is_shell_mode_row) with a rule directly above it:
// Claude Code's input box.
std::optional<size_t> find_prompt_row(std::span<const std::string> rows, bool shell_mode);

// ---- Frame ----------------------------------------------------------------

// ^(?:blank|[\-─━═╌┄┈╭╮╰╯┌┐└┘├┤┬┴┼╔╗╚╝▀▄╹])+$
// A row of only box drawing, dashes and blanks: the frame around a menu,
// where the question above it ends. "▀", "▄" and "╹" are OpenCode's box
// edges.
bool is_frame_row(std::string_view row);

// ^(?:blank|[╌┄┈-])+$
// A dashed separator, which the generic reader's menu title passes over
// rather than ends at.
bool is_dashed_row(std::string_view row);

// ---- Side bars ------------------------------------------------------------

// The length in bytes of the side bar or blank (" ", "\t", "│", "┃", "║")
// that the text starts with (or ends with); 0 when there is none.
size_t side_bar_length(std::string_view text, bool at_start);

}  // namespace mossbank::screen
