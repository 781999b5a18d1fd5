#include "run/requests/keys_requests.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "run/core/hand_input.h"
#include "run/core/pty_agent.h"
#include "run/start/resume.h"
#include "screen/agent_menu.h"
#include "screen/agent_profiles.h"
#include "screen/agent_readers.h"
#include "screen/approval.h"
#include "screen/input_pane.h"
#include "screen/typing_profile.h"
#include "terminal/terminal.h"

namespace mossbank::run {

namespace {

constexpr size_t kMaxKeysUnits = 32;
constexpr size_t kMaxLaunchWords = 16;
constexpr size_t kMaxLaunchWordLength = 100;
constexpr std::string_view kEsc = "\x1b";

struct ScreenView {
  std::string plain;
  std::string styled;
};

ScreenView read_screen(RunShared& run, bool styled = false) {
  ScreenView view;
  CurrentScreen lock(run.screen);
  view.plain = screen_lines(run.screen.terminal);
  if (styled) view.styled = screen_lines_styled(run.screen.terminal);
  return view;
}

bool awaiting_approval_now(RunShared& run) {
  return screen::awaiting_approval(run.recognised.name, read_screen(run).plain);
}

bool launch_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("._:/=-[]").find(c) != std::string_view::npos;
}

// The selection the village saw: none asked, or a number to equal the menu's.
bool selection_matches(const JsonValue* selected, const screen::Menu& menu) {
  if (selected == nullptr || !selected->is_number()) return true;
  if (!menu.selected) return false;
  return selected->get<double>() == static_cast<double>(*menu.selected);
}

bool activity_working(RunShared& run) {
  MutexLock lock(run.activity_mutex);
  return run.activity.working;
}

// What the screen says of a turn being interrupted.
struct InterruptLook {
  bool working = false;
  bool armed = false;  // the first key was taken, the last is awaited
};

InterruptLook look_at_interrupt(RunShared& run) {
  const ScreenView view = read_screen(run);
  return {screen::agent_shows_work(run.recognised.name, view.plain),
          screen::interrupt_armed(run.recognised.name, view.plain)};
}

// Types a two-key interrupt (Esc, Esc) the way the screen asks for it: the
// last key only once the agent shows that it took the first. Sent 80 ms
// apart, both keys can reach a busy agent in one read, where they make one
// Alt-Esc and the turn runs on. A key the screen does not answer within a
// second is typed again, a few times at most; the turn's end ends it.
void type_interrupt_by_screen(RunShared& run, const VillageRequest& request,
                              std::span<const screen::InterruptKey> keys) {
  const std::string_view first = screen::interrupt_key_bytes(keys.front());
  const std::string_view last = screen::interrupt_key_bytes(keys.back());
  type_keys(run, first);
  bool expect_armed = true;
  for (int round = 0; round < kInterruptRounds; ++round) {
    if (!run.waker.sleep_for(kInterruptKeyGap)) return;
    InterruptLook look = look_at_interrupt(run);
    for (auto waited = kInterruptKeyGap;
         waited < kInterruptAnswer && look.working && look.armed != expect_armed;
         waited += kInterruptLook) {
      if (!run.waker.sleep_for(kInterruptLook)) return;
      look = look_at_interrupt(run);
    }
    if (!look.working) return;
    if (!request_still_current(run, request) || awaiting_approval_now(run)) return;
    expect_armed = !look.armed;
    type_keys(run, look.armed ? last : first);
  }
}

// What a restart stores, as it was before: put back when the exit command
// is refused.
struct StoredRestart {
  std::vector<std::string> launch_words;
  std::optional<PendingRestart> pending;
  bool upgrade = false;
};

// Stores the restart and gives back what it replaced.
StoredRestart store_restart(RunShared& run, std::vector<std::string> words, PendingRestart pending,
                            bool upgrade) {
  StoredRestart before;
  before.launch_words = run.launch_words.exchange(std::move(words));
  run.pending_restart.update([&](std::optional<PendingRestart>& slot) {
    before.upgrade = run.upgrade_requested.exchange(upgrade);
    before.pending = std::exchange(slot, std::move(pending));
  });
  return before;
}

// Puts back what was stored before the restart stored at `at`, unless the
// run loop has taken that one meanwhile.
void restore_restart(RunShared& run, std::chrono::steady_clock::time_point at,
                     StoredRestart before) {
  const bool ours = run.pending_restart.update([&](std::optional<PendingRestart>& slot) {
    if (!slot || slot->requested_mono != at) return false;
    slot = std::move(before.pending);
    run.upgrade_requested.store(before.upgrade);
    return true;
  });
  if (ours) run.launch_words.exchange(std::move(before.launch_words));
}

}  // namespace

std::optional<std::vector<std::string>> launch_words_of(const JsonValue& command) {
  const JsonValue* launch = json_member(command, "launch");
  std::vector<std::string> words;
  if (launch == nullptr) return words;
  if (!launch->is_array() || launch->size() > kMaxLaunchWords) return std::nullopt;
  for (const JsonValue& item : *launch) {
    if (!item.is_string()) return std::nullopt;
    const std::string& word = item.get_ref<const std::string&>();
    if (word.empty() || word.size() > kMaxLaunchWordLength) return std::nullopt;
    if (!std::all_of(word.begin(), word.end(), launch_character)) return std::nullopt;
    words.push_back(word);
  }
  return words;
}

bool restart_pending(RunShared& run, std::chrono::steady_clock::time_point now) {
  const std::optional<PendingRestart> pending = run.pending_restart.copy();
  return pending && now - pending->requested_mono <= kRestartWindow;
}

RequestOutcome serve_keys_request(RunShared& run, const VillageRequest& request) {
  const JsonValue& command = request.command;
  const JsonValue* keys_value = json_member(command, "keys");
  const JsonValue* expect = json_member(command, "expect");
  if (keys_value == nullptr || !keys_value->is_string()) return RequestOutcome::failed;
  const std::string& keys = keys_value->get_ref<const std::string&>();
  const size_t units = utf16_length(keys);
  if (units < 1 || units > kMaxKeysUnits) return RequestOutcome::failed;
  if (expect == nullptr || !expect->is_object()) return RequestOutcome::failed;
  const JsonValue* signature = json_member(*expect, "signature");
  if (signature == nullptr || !signature->is_string()) return RequestOutcome::failed;

  ScreenView view = read_screen(run, true);
  std::optional<screen::Menu> menu = screen::read_menu(run.recognised.name, view.plain);
  if (!menu) menu = screen::read_menu(run.recognised.name, view.styled);
  if (!menu) return RequestOutcome::failed;
  if (menu->text != signature->get_ref<const std::string&>()) return RequestOutcome::failed;
  if (!selection_matches(json_member(*expect, "selected"), *menu)) return RequestOutcome::failed;
  if (!request_still_current(run, request)) return RequestOutcome::failed;
  if (menu->title == screen::kCommandCenterTitle) {
    // The command center takes only Esc, by its first option's key.
    const bool esc_back =
        !menu->options.empty() && menu->options.front().key == screen::kCommandCenterBackKey;
    if (keys != screen::kCommandCenterBackKey || !esc_back) return RequestOutcome::failed;
  }
  type_keys(run, filter_request_keys(keys));
  return RequestOutcome::sent;
}

RequestOutcome serve_interrupt_request(RunShared& run, const VillageRequest& request) {
  const ScreenView view = read_screen(run);
  const std::optional<screen::AgentName> name = run.recognised.name;
  const screen::TypingProfile& profile = run.recognised.typing;
  if (screen::awaiting_approval(name, view.plain)) return RequestOutcome::permission;
  const bool ctrl_c =
      std::any_of(profile.interrupt_keys.begin(), profile.interrupt_keys.end(),
                  [](screen::InterruptKey key) { return key == screen::InterruptKey::kCtrlC; });
  const screen::AgentProfile* agent = run.recognised.profile;
  const bool shown = screen::agent_shows_work(name, view.plain);
  if (ctrl_c) {
    if (has_hand_draft(run)) return RequestOutcome::draft;
    // Ctrl-C on an idle agent may clear its prompt or quit it, and the
    // activity lingers after the last output: only the screen decides.
    if (!shown) return RequestOutcome::empty;
  } else {
    // Nothing to stop: the keys would reach an idle agent, where Esc Esc
    // opens a dialog that can rewind the conversation. The activity counts
    // only for an agent whose screen does not always show its work: right
    // after the start it still reads working for a while.
    const bool screen_tells = agent != nullptr && agent->shows_work;
    if (!shown && (screen_tells || !activity_working(run))) return RequestOutcome::empty;
  }
  if (!request_still_current(run, request)) return RequestOutcome::failed;
  run.gate.interrupted_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
  if (shown && agent != nullptr && agent->interrupt_armed != nullptr &&
      profile.interrupt_keys.size() > 1) {
    type_interrupt_by_screen(run, request, profile.interrupt_keys);
    return RequestOutcome::sent;
  }
  bool first = true;
  for (screen::InterruptKey key : profile.interrupt_keys) {
    if (!first) {
      if (!run.waker.sleep_for(kInterruptKeyGap)) break;
      if (!request_still_current(run, request) || awaiting_approval_now(run)) break;
    }
    first = false;
    type_keys(run, screen::interrupt_key_bytes(key));
  }
  return RequestOutcome::sent;
}

RequestOutcome serve_restart_request(RunShared& run, const VillageRequest& request) {
  const JsonValue& command = request.command;
  const std::optional<std::string_view> exit = exit_command(run.recognised.profile);
  if (!exit || !run.restartable) return RequestOutcome::unavailable;
  std::optional<std::vector<std::string>> launch = launch_words_of(command);
  if (!launch) return RequestOutcome::unavailable;
  if (run.restart_cancelled.exchange(false)) return RequestOutcome::permission;
  if (json_true(command, "again")) return RequestOutcome::sent;
  if (restart_pending(run, std::chrono::steady_clock::now())) return RequestOutcome::sent;
  if (activity_working(run)) return RequestOutcome::busy;
  if (screen::pane_is_busy(read_screen(run).plain)) return RequestOutcome::busy;

  // Stored before Enter: an agent that exits at once still restarts.
  const JsonValue* session = json_member(command, "sessionId");
  PendingRestart pending;
  pending.session_id =
      session != nullptr && session->is_string() ? session->get<std::string>() : "";
  pending.requested_at = now_ms();
  pending.requested_mono = std::chrono::steady_clock::now();
  const auto armed_at = pending.requested_mono;
  StoredRestart before = store_restart(run, std::move(*launch), std::move(pending),
                                       json_true(command, "upgrade"));

  const RequestOutcome outcome = type_into_agent(run, request, *exit, TypingFlags{});
  // Not seen in the box, the command may still be sent from there: the
  // restart stays pending and watched as after a sent one.
  if (outcome != RequestOutcome::sent && outcome != RequestOutcome::maybe_pasted) {
    restore_restart(run, armed_at, std::move(before));
    return outcome;
  }
  RunShared* watched = &run;  // the run joins its jobs before it goes
  // Without its watch the restart still follows the exit; only a question
  // asked instead of exiting would keep it pending for its 60 s.
  (void)run.jobs.start("restart watch", [watched] { watch_restart_exit(*watched); });
  return outcome;
}

void watch_restart_exit(RunShared& run) {
  for (int look = 0; look < kRestartWatchLooks; ++look) {
    if (!run.waker.sleep_for(kRestartWatchInterval)) return;
    if (!restart_pending(run, std::chrono::steady_clock::now()) || run.stopping.load()) return;
    if (!awaiting_approval_now(run)) continue;
    // The agent asks something instead of exiting: no restart, and the
    // question goes away unanswered.
    const bool withdrawn = run.pending_restart.update([&](std::optional<PendingRestart>& slot) {
      if (!slot) return false;  // it exited meanwhile
      slot.reset();
      run.upgrade_requested.store(false);
      run.restart_cancelled.store(true);
      return true;
    });
    if (!withdrawn) return;
    if (run.input) run.input->write(kEsc);
    return;
  }
}

}  // namespace mossbank::run
