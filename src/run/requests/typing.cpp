#include "run/requests/typing.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/utf8.h"
#include "run/requests/requests.h"
#include "screen/agent_menu.h"
#include "screen/agent_profiles.h"
#include "screen/approval.h"
#include "screen/command_line.h"
#include "screen/input_boxes.h"
#include "screen/input_pane.h"
#include "screen/slash_popups.h"
#include "screen/typing_profile.h"

namespace mossbank::run {

namespace {

using namespace std::chrono_literals;

constexpr int kClearPasses = 3;
constexpr auto kAfterClearing = 300ms;
constexpr auto kPasteModeAgain = 150ms;
constexpr auto kBeforeCheck = 400ms;
constexpr auto kPopupLook = 50ms;
constexpr int kPopupLooks = 21;  // at 0, 50, ..., 1000 ms
constexpr auto kAfterTakingBack = 300ms;
// How long after an interrupt a talk waits for the agent to stop, looking
// this often.
constexpr auto kInterruptEnds = 3000ms;
constexpr auto kInterruptEndLook = 50ms;
// How long the screen may take to show what was typed (a loaded machine
// draws late), looking this often.
constexpr auto kDrawn = 3000ms;
constexpr auto kDrawnLook = 50ms;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The screen as one read sees it.
struct View {
  std::string text;
  std::optional<screen::ScreenCursor> cursor;
};

View plain_view(RunShared& run) {
  CurrentScreen lock(run.screen);
  return {screen_lines(run.screen.terminal), std::nullopt};
}

// The marked lines with the cursor.
View marked_view(RunShared& run) {
  CurrentScreen lock(run.screen);
  const TerminalCursor c = terminal_cursor(run.screen.terminal);
  return {screen_lines_marked(run.screen.terminal), screen::ScreenCursor{c.col, c.row}};
}

bool bracketed_paste_on(RunShared& run) {
  CurrentScreen lock(run.screen);
  return run.screen.terminal.modes.bracketed_paste;
}

bool input_box(const RunShared& run, const View& view, bool shell_mode) {
  return screen::has_input_box(run.recognised.name, view.text, shell_mode,
                               screen::is_approval_prompt);
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) next_code_point(text, pos);
  return n;
}

// Clears Claude Code's box of a draft in up to three passes; false when the
// draft still shows after the last.
bool clear_draft(RunShared& run, const VillageRequest& request) {
  View view = marked_view(run);
  const std::string draft = screen::read_command(view.text, {.cursor = view.cursor});
  for (int pass = 0; pass < kClearPasses; ++pass) {
    const bool box = screen::has_claude_prompt_box(view.text, false);
    if (!box || (pass > 0 && !screen::text_in_command_line(draft, view.text))) return true;
    if (!request_still_current(run, request)) return true;
    type_keys(run, clear_draft_keys(std::max<size_t>(screen::claude_box_rows(view.text), 1)));
    forget_hand_draft(run);
    run.waker.sleep_for(kAfterClearing);
    view = marked_view(run);
  }
  return !(screen::has_claude_prompt_box(view.text, false) &&
           screen::text_in_command_line(draft, view.text));
}

// What the agent's box holds, on the marked lines; none when it is not read.
std::optional<std::string> box_text(RunShared& run) {
  return screen::read_input_box(run.recognised.name, marked_view(run).text);
}

bool holds_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// Clears text left in a box that is read (not Claude Code's, which
// clear_draft reads by its own rows) in up to three passes; false when text
// still shows after the last.
bool clear_box(RunShared& run, const VillageRequest& request) {
  std::optional<std::string> text = box_text(run);
  for (int pass = 0; pass < kClearPasses && holds_text(text); ++pass) {
    if (!request_still_current(run, request)) return true;
    const size_t rows = static_cast<size_t>(std::count(text->begin(), text->end(), '\n')) + 1;
    type_keys(run, clear_draft_keys(rows));
    forget_hand_draft(run);
    run.waker.sleep_for(kAfterClearing);
    text = box_text(run);
  }
  return !holds_text(text);
}

// Whether the box shows exactly the text (or the marker of a collapsed
// paste). A box that its agent's reader reads (Claude Code's aside, whose
// rows the pane and command readers know) is compared as read.
bool box_shows_text(RunShared& run, const View& view, std::string_view text, bool shell,
                    bool by_pane) {
  if (!by_pane) {
    if (std::optional<std::string> read = box_text(run)) return screen::box_text_shows(*read, text);
  }
  return screen::input_shows_text(view.text, text, shell) &&
         screen::command_line_shows(view.text, {.shell_mode = shell, .cursor = view.cursor}, text);
}

// After an interrupt the agent stops and may put the interrupted prompt back
// in its box: text typed before that would be joined to it. Waits, a few
// seconds at most after the interrupt, until the screen shows no work.
void wait_for_interrupt_to_end(RunShared& run) {
  using Clock = std::chrono::steady_clock;
  const Clock::rep at = run.gate.interrupted_at.load();
  if (at == 0) return;
  const Clock::time_point until = Clock::time_point(Clock::duration(at)) + kInterruptEnds;
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    const View view = plain_view(run);
    if (!screen::agent_shows_work(run.recognised.name, view.text)) return;
    if (!run.waker.sleep_for(std::min<Clock::duration>(kInterruptEndLook, until - now))) return;
  }
}

// Looks at the screen until `shows` holds or kDrawn has passed; its last answer.
template <typename Shows>
bool wait_drawn(RunShared& run, Shows shows) {
  const auto until = std::chrono::steady_clock::now() + kDrawn;
  while (!shows()) {
    if (std::chrono::steady_clock::now() >= until || !run.waker.sleep_for(kDrawnLook))
      return shows();
  }
  return true;
}

// The village's talk whose turn it interrupted last, and whether that
// interrupt came after the last talk typed (none typed since).
struct StoppedTalk {
  SentTalk talk;
  bool latest = false;
};

StoppedTalk stopped_talk(RunShared& run, std::chrono::steady_clock::rep interrupted_at) {
  MutexLock lock(run.gate.sent_mutex);
  const bool latest = run.gate.sent.at != 0 && interrupted_at > run.gate.sent.at;
  return {latest ? run.gate.sent : run.gate.stopped, latest};
}

void note_typed_talk(RunShared& run, std::string_view text) {
  SentTalk sent{std::string(text), input_generation(run),
                std::chrono::steady_clock::now().time_since_epoch().count()};
  const auto interrupted_at = run.gate.interrupted_at.load();
  MutexLock lock(run.gate.sent_mutex);
  if (run.gate.sent.at != 0 && interrupted_at > run.gate.sent.at)
    run.gate.stopped = std::move(run.gate.sent);
  run.gate.sent = std::move(sent);
}

// Clears the village's own text from the box, each pass waiting for the
// screen to show it gone; false when text still shows after the last.
bool clear_own_text(RunShared& run, const VillageRequest& request, bool by_pane) {
  for (int pass = 0; pass < kClearPasses; ++pass) {
    const View view = marked_view(run);
    const std::optional<std::string> text =
        screen::read_input_box(run.recognised.name, view.text);
    if (!holds_text(text)) return true;
    if (!request_still_current(run, request)) return false;
    const size_t rows = by_pane ? screen::claude_box_rows(view.text)
                                : static_cast<size_t>(std::count(text->begin(), text->end(), '\n')) + 1;
    type_keys(run, clear_draft_keys(std::max<size_t>(rows, 1)));
    forget_hand_draft(run);
    wait_drawn(run, [&] { return !holds_text(box_text(run)); });
  }
  return !holds_text(box_text(run));
}

}  // namespace

bool holds_own_interrupted_talk(const SentTalk& sent, const std::optional<std::string>& box,
                                uint64_t input_generation,
                                std::chrono::steady_clock::rep interrupted_at) {
  const bool after_own_interrupt = sent.at != 0 && interrupted_at > sent.at &&
                                   sent.input_generation == input_generation;
  return after_own_interrupt && holds_text(box) &&
         !sent.text.empty() && screen::box_text_shows(*box, sent.text);
}

std::string clear_draft_keys(size_t rows) {
  std::string keys;
  for (size_t k = 0; k < rows; ++k) keys += "\x05\x15\x7f";
  keys += "\x05\x15";
  return keys;
}

std::string text_keys(std::string_view prefix, std::string_view text) {
  std::string keys(prefix);
  if (has_line_break(text)) {
    keys += kPasteStart;
    keys += text;
    keys += kPasteEnd;
  } else {
    keys += text;
  }
  return keys;
}

RequestOutcome type_into_agent(RunShared& run, const VillageRequest& request, std::string_view text,
                               TypingFlags flags) {
  // An empty text goes the whole way too: nothing typed, then Enter.
  wait_for_interrupt_to_end(run);
  View view = plain_view(run);
  const std::optional<screen::AgentName> agent = run.recognised.name;
  const screen::AgentProfile* profile = run.recognised.profile;
  // The agent's talks go through its prompt pane: drafts are read and
  // cleared by its rows, and it has a shell mode.
  const bool by_pane = profile != nullptr && profile->talks_by_prompt_pane;
  const bool shell = screen::is_shell_text(text);

  // The shell mode takes one line, and only when asked for.
  if (by_pane && shell && (!flags.shell || has_line_break(text)))
    return RequestOutcome::unsupported;

  if (screen::is_agent_command_center(agent, view.text)) return RequestOutcome::permission;

  // The village's own talk that its interrupt stopped, put back in the box
  // by the agent (at once, or later), is no one's draft: it goes as `clear`
  // would take it. Right after the interrupt the new text must show alone
  // before Enter: the agent may still be putting the old one back. Only the
  // agent's own box reader can tell that; without one the talk goes as any.
  const bool box_read = profile != nullptr && profile->input_box != screen::InputBoxKind::kNone;
  const auto interrupted_at = run.gate.interrupted_at.load();
  const StoppedTalk stopped = stopped_talk(run, interrupted_at);
  const bool fresh_interrupt = box_read && stopped.latest &&
                               stopped.talk.input_generation == request.input_generation;
  // An agent that puts the prompt back may do so only a moment after it
  // stopped: wait for it, a few seconds at most, rather than type first.
  if (fresh_interrupt && !flags.clear && profile != nullptr && profile->puts_prompt_back)
    wait_drawn(run, [&] { return holds_text(box_text(run)); });
  bool own_cleared = false;
  if (!flags.clear && stopped.talk.at != 0 &&
      holds_own_interrupted_talk(stopped.talk, box_text(run), request.input_generation,
                                 interrupted_at)) {
    if (!clear_own_text(run, request, by_pane)) return RequestOutcome::draft;
    own_cleared = true;
  }

  if (flags.clear && !(by_pane ? clear_draft(run, request) : clear_box(run, request)))
    return RequestOutcome::draft;

  // The user's own draft.
  bool draft = has_hand_draft(run);
  if (draft && input_box_idle(run)) {
    forget_hand_draft(run);
    draft = false;
  }
  // Text the agent left in its box (an interrupted prompt put back) counts
  // as a draft too: the village's text would be joined to it.
  if (!draft) draft = holds_text(box_text(run));
  if (draft && !flags.force) return RequestOutcome::draft;
  const std::string_view prefix = draft ? " " : "";

  const std::optional<std::string> command = screen::slash_command_word(text);
  view = plain_view(run);
  if (!input_box(run, view, false)) {
    return by_pane && screen::is_shell_mode_prompt(view.text) ? RequestOutcome::draft
                                                              : RequestOutcome::permission;
  }
  if (!flags.force) {
    if (by_pane && command) {
      const View marked = marked_view(run);
      if (!screen::input_box_is_empty(agent, marked.text)) return RequestOutcome::draft;
    }
    if (!request_still_current(run, request) || has_hand_draft(run)) return RequestOutcome::draft;
  } else if (!request_still_current(run, request)) {
    return RequestOutcome::draft;
  }

  // One of the agent's own dialogs is open: nothing may be typed there.
  const screen::SlashPopupRule* popups =
      command && profile != nullptr ? profile->slash_popup : nullptr;
  if (popups != nullptr && screen::dialog_open(*popups, view.text))
    return RequestOutcome::permission;

  if (has_line_break(text)) {
    if (run.recognised.typing.typing == screen::Typing::kOneLine)
      return RequestOutcome::unsupported;
    const bool at_first_look = bracketed_paste_on(run);
    if (!at_first_look) {
      run.waker.sleep_for(kPasteModeAgain);
      if (!bracketed_paste_on(run)) return RequestOutcome::unsupported;
    }
    if (!request_still_current(run, request)) return RequestOutcome::draft;
    if (!flags.force && has_hand_draft(run)) return RequestOutcome::draft;
    if (!at_first_look && !input_box(run, plain_view(run), false))
      return RequestOutcome::permission;
  }
  type_keys(run, text_keys(prefix, text));
  // The box holds this talk now, sent or not: the next talk is not the first
  // after the interrupt, and must not wait for a text it can never show.
  note_typed_talk(run, text);

  run.waker.sleep_for(kBeforeCheck);
  // An exact check waits for the screen to draw the text: a read before
  // that would take a slow screen for a failed paste.
  // (A command may show a hint of its arguments after it: no exact check.)
  const bool exact = flags.clear || ((own_cleared || fresh_interrupt) && !flags.force && !command);
  view = by_pane && exact ? marked_view(run) : plain_view(run);
  if (!request_still_current(run, request) || (!flags.force && has_hand_draft(run)))
    return RequestOutcome::maybe_pasted;
  if (exact && !wait_drawn(run, [&] {
        view = by_pane ? marked_view(run) : plain_view(run);
        return input_box(run, view, shell) && box_shows_text(run, view, text, shell, by_pane);
      }))
    return RequestOutcome::maybe_pasted;
  if (!request_still_current(run, request) || (!flags.force && has_hand_draft(run)))
    return RequestOutcome::maybe_pasted;
  if (!input_box(run, view, shell)) return RequestOutcome::maybe_pasted;

  if (popups != nullptr) {
    bool shown = false;
    for (int look = 0; look < kPopupLooks && !shown; ++look) {
      if (look > 0 && !run.waker.sleep_for(kPopupLook)) break;
      shown = screen::popup_command(*popups, plain_view(run).text) == command;
    }
    if (!shown) {
      type_keys(run, std::string(char_count(text), '\x7f'));
      run.waker.sleep_for(kAfterTakingBack);
      if (screen::text_left_behind(plain_view(run).text, text, *command))
        return RequestOutcome::draft;
      forget_hand_draft(run);
      return RequestOutcome::no_popup;
    }
  }

  type_keys(run, "\r");
  forget_hand_draft(run);
  return RequestOutcome::sent;
}

}  // namespace mossbank::run
