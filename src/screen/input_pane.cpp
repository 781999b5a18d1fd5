/*
 * Reads the prompt pane off the screen to decide whether it shows what was typed, and scans the
 * bottom rows for signs of work. read_input_pane strips escapes and joins the prompt row with the
 * rows below it. input_shows_text squashes both texts and hands them to pasted_placeholder. When
 * the typed text holds image-path lines, it removes one image placeholder per path and compares
 * the rest. pane_is_busy, agent_shows_work and interrupt_armed all match patterns against
 * last_rows, with the agent profile supplying its own busy and interrupt patterns.
 */
#include "screen/input_pane.h"

#include <vector>

#include "base/text.h"
#include "screen/agent_profiles.h"
#include "screen/row_shapes.h"
#include "screen/row_text.h"
#include "screen/screen_pattern.h"
#include "screen/text_utils.h"

namespace mossbank::screen {

namespace {

// Matched on squashed text, so the pattern holds no blanks: "[Pasted text #1 +3 lines]" squashes
// to "[Pastedtext#1+3lines]". This one must fill the whole pane; the next only leads it.
constinit const ScreenPattern pasted_whole_pattern{"^\\[Pastedtext#[0-9]+(\\+[0-9]+lines)?\\]$"};
constinit const ScreenPattern pasted_lead_pattern{"^\\[Pastedtext#[0-9]+(\\+[0-9]+lines)?\\]"};
// Unanchored: input_shows_text counts and removes every squashed "[Image#n]" in the pane.
constinit const ScreenPattern image_placeholder_pattern{"\\[Image#[0-9]+\\]"};
// Run on raw typed lines, not squashed ones: a whole line that is an absolute path ending in an
// image extension, in any case.
constinit const ScreenPattern image_path_pattern{"(?i)^[ \\t]*/.*[.](png|jpe?g|gif|webp)[ \\t]*$"};
constinit const ScreenPattern busy_pattern{
    "(?i)(esc|ctrl\\+c) to (interrupt|cancel|stop)|ctrl\\+c\\s*:\\s*cancel|\\b[1-9]\\d* "
    "task\\(s\\) · /tasks\\b|(?:^|\\n)\\s*● \\[\\d{2}:\\d{2}:\\d{2}\\].*\\brunning\\b|(?:^|\\n)[ "
    "\\t]*[⠀-⣿] {1,4}\\S|press \\S+ to edit queued messages|\\b[1-9]\\d* (?:queued "
    "messages?|messages? queued)\\b"};

// For typed "fixit" (5 characters), 5 leading characters are compared; longer typed text compares
// 16.
constexpr size_t kCompared = 16;    // leading characters compared
constexpr size_t kLongInput = 200;  // characters that make an input long
constexpr size_t kBusyRows = 14;

// The first `chars` characters of the text (all of it when shorter).
std::string_view head(std::string_view text, size_t chars) {
  return text.substr(0, byte_offset_of_char(text, chars));
}

// Every segment is kept: "a\nb\n" gives "a", "b" and "", and "" gives one empty line.
std::vector<std::string_view> split_at_newlines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    size_t at = text.find('\n');
    lines.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return lines;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string squash(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\t' || c == '\n' || c == ' ') continue;
    // U+00A0 is the two bytes C2 A0; a C2 not followed by A0 is kept.
    if (c == '\xC2' && k + 1 < text.size() && text[k + 1] == '\xA0') {
      ++k;
      continue;
    }
    out += c;
  }
  return out;
}

std::optional<std::string> read_input_pane(std::string_view screen, bool shell_mode) {
  const std::vector<std::string> rows = split_lines(strip_escapes(screen));
  const std::optional<size_t> prompt = find_open_prompt_row(rows, shell_mode);
  if (!prompt) return std::nullopt;
  // The prompt row less its "❯" (a shell-mode row keeps its "!"), and the
  // rows under it up to the next rule.
  std::string pane = rows[*prompt];
  if (is_prompt_row(pane)) pane.erase(0, std::string_view("❯").size());
  // Rows are joined with nothing between them, which does no harm because comparisons squash both
  // sides.
  for (size_t k = *prompt + 1; k < rows.size() && !is_rule_row(rows[k]); ++k) pane += rows[k];
  return pane;
}

bool pasted_placeholder(std::string_view pane, std::string_view typed, bool long_input) {
  // An empty typed text matches only an empty pane.
  if (typed.empty()) return pane.empty();
  const size_t typed_chars = char_count(typed);
  const bool long_text = long_input || typed_chars > kLongInput;
  if (long_text && pasted_whole_pattern.is_match(pane)) return true;
  const size_t compared = std::min(kCompared, typed_chars);
  const std::string_view typed_head = head(typed, compared);
  // The pane must hold at least `compared` characters: a pane "fix" against typed "fixit" fails
  // here.
  if (char_count(head(pane, compared)) == compared && head(pane, compared) == typed_head)
    return true;
  if (!long_text) return false;
  std::string_view rest = pane;
  while (std::optional<Match> m = pasted_lead_pattern.find(rest)) {
    // A zero-length match would never shrink the rest, so it ends the loop.
    if (m->end() == 0) break;
    rest.remove_prefix(m->end());
  }
  // After the leading placeholders, at least 16 characters must remain, and they must end the
  // typed text.
  if (char_count(rest) < kCompared) return false;
  return typed.size() >= rest.size() && typed.substr(typed.size() - rest.size()) == rest;
}

bool input_shows_text(std::string_view screen, std::string_view typed, bool shell_mode) {
  std::optional<std::string> pane = read_input_pane(screen, shell_mode);
  if (!pane) return false;
  const bool long_input = typed.find('\n') != std::string_view::npos;
  const std::string squashed_typed = squash(typed);
  // Typed text made only of blanks shows on any pane that is found.
  if (squashed_typed.empty()) return true;
  const std::string squashed_pane = squash(*pane);
  if (pasted_placeholder(squashed_pane, squashed_typed, long_input)) return true;

  // Image paths show as "[Image #n]" placeholders.
  size_t images = 0;
  std::string text_lines;
  size_t text_line_count = 0;
  for (std::string_view line : split_at_newlines(typed)) {
    if (image_path_pattern.is_match(line)) {
      ++images;
    } else {
      if (text_line_count++) text_lines += '\n';
      text_lines += line;
    }
  }
  // Without image paths, the comparison above was the last chance.
  if (images == 0) return false;
  size_t placeholders = 0;
  const std::string rest =
      image_placeholder_pattern.replace_all_with(squashed_pane, [&](const Match&) {
        ++placeholders;
        return std::string();
      });
  // Each image path needs exactly one placeholder: two paths and one "[Image#1]" fail.
  if (placeholders != images) return false;
  // The rest of the pane is compared with the non-image lines, treated as long input when more
  // than one of them remains.
  return pasted_placeholder(rest, squash(text_lines), text_line_count > 1);
}

namespace {

// The last kBusyRows rows of the screen without escapes and trailing blanks.
std::string last_rows(std::string_view screen) {
  const std::string plain = strip_escapes(screen);
  std::string_view text = trim_row_end(plain);
  size_t start = text.size();
  // Walks back one "\n" per row: for "a\nb\nc", the finds land on 3, then 1, then none, so all
  // three rows are kept.
  for (size_t rows = 0; rows < kBusyRows && start != std::string_view::npos;) {
    if (start == 0) {
      start = std::string_view::npos;
      break;
    }
    start = text.rfind('\n', start - 1);
    ++rows;
  }
  // `start` is the "\n" before the 14th row from the bottom, or none when the
  // text has no more rows than that.
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

}  // namespace

bool pane_is_busy(std::string_view screen) { return busy_pattern.is_match(last_rows(screen)); }

bool agent_shows_work(std::optional<AgentName> agent, std::string_view screen) {
  const AgentProfile* profile = agent_profile(agent);
  const std::string rows = last_rows(screen);
  // The shared pattern alone decides when there is no profile or the profile has no busy pattern.
  return busy_pattern.is_match(rows) || (profile != nullptr && profile->busy != nullptr &&
                                         profile->busy->is_match(rows));
}

bool interrupt_armed(std::optional<AgentName> agent, std::string_view screen) {
  const AgentProfile* profile = agent_profile(agent);
  if (profile == nullptr || profile->interrupt_armed == nullptr) return false;
  return profile->interrupt_armed->is_match(last_rows(screen));
}

}  // namespace mossbank::screen
