/*
 * Connects the run's shared key-filter state to the screen filter functions. Each entry point
 * holds the key-filter lock and passes in a KeyScreen, whose tests take the screen lock only when
 * called, so the screen lock is always taken inside the key-filter lock. Answers to screen tests
 * are kept per screen generation; prepare_key_tests fills them in ahead of time while the user is
 * typing. Village keys go through the same filter, with the user's held bytes set aside and then
 * restored. The draft and idle checks combine the filter's counters with a copy of the screen.
 */
#include "run/session/hand_input.h"

#include <utility>

#include "screen/agent_menu.h"
#include "screen/approval.h"
#include "screen/input_boxes.h"

namespace mossbank::run {

namespace {

using screen::KeyClock;

// A hand key this recent may still be on its way to the box.
constexpr std::chrono::milliseconds kHandKeysSettle{500};
// How long after the user's last key the screen tests are asked ahead of
// the next one.
constexpr std::chrono::seconds kTypingSpell{5};

// The agent and screen text are copied under the screen lock, so the tests that read them can run
// after the lock is released.
struct ScreenCopy {
  std::string agent;
  std::string text;
};

ScreenCopy plain_screen(RunShared& run) {
  std::lock_guard lock(run.screen_mutex);
  return {run.screen.agent, screen_lines(run.screen.terminal)};
}

std::optional<std::string_view> agent_of(const std::string& agent) {
  if (agent.empty()) return std::nullopt;
  return agent;
}

bool command_center_open(RunShared& run) {
  ScreenCopy s;
  {
    std::lock_guard lock(run.screen_mutex);
    // Without an agent there is no command center: no copy of the screen.
    if (run.screen.agent.empty()) return false;
    // The screen text is copied only when an agent is set; the test below runs outside the lock.
    s = {run.screen.agent, screen_lines(run.screen.terminal)};
  }
  return screen::is_agent_command_center(agent_of(s.agent), s.text);
}

// The filter's kept answer, asked again once the screen moved on.
bool kept_answer(screen::KeptAnswer& kept, RunShared& run, bool (*test)(RunShared&)) {
  uint64_t generation;
  {
    std::lock_guard lock(run.screen_mutex);
    generation = run.screen.generation;
  }
  // The kept answer is reused only while the generation matches. For example, if the answer was
  // kept at 7 and the screen is now at 8, the test runs again and the answer is stored with 8.
  if (kept.generation == generation) return kept.answer;
  kept.answer = test(run);
  kept.generation = generation;
  return kept.answer;
}

// Only a pending of exactly one Esc byte counts here; an Esc followed by more bytes is a held
// sequence.
bool is_lone_esc(const std::string& pending) { return pending == "\x1b"; }

}  // namespace

screen::KeyScreen run_key_screen(RunShared& run) {
  // The lambdas hold a pointer to `run`, so the returned KeyScreen must not outlive it.
  RunShared* r = &run;
  screen::KeyScreen ks;
  ks.generation = [r] {
    std::lock_guard lock(r->screen_mutex);
    return r->screen.generation;
  };
  ks.awaiting_approval = [r] {
    ScreenCopy s = plain_screen(*r);
    return screen::awaiting_approval(agent_of(s.agent), s.text);
  };
  ks.command_center_open = [r] { return command_center_open(*r); };
  return ks;
}

screen::TakenKeys take_user_keys(RunShared& run, std::string_view bytes, KeyClock::time_point now) {
  std::lock_guard lock(run.key_filter_mutex);
  return screen::take_input_keys(run.key_filter, bytes, run_key_screen(run), now);
}

bool count_user_keys(RunShared& run, const screen::TakenKeys& taken) {
  std::lock_guard lock(run.key_filter_mutex);
  return screen::count_input_keys(run.key_filter, taken, run_key_screen(run));
}

screen::FilteredKeys filter_user_keys(RunShared& run, std::string_view bytes,
                                      KeyClock::time_point now) {
  std::lock_guard lock(run.key_filter_mutex);
  return screen::filter_input_keys(run.key_filter, bytes, run_key_screen(run), now);
}

void prepare_key_tests(RunShared& run) {
  auto stale = [](const screen::KeptAnswer& kept, uint64_t generation) {
    return !kept.generation || *kept.generation < generation;
  };
  uint64_t generation;
  bool approval, center;
  ScreenCopy s;
  {
    std::lock_guard keys(run.key_filter_mutex);
    const screen::KeyFilterState& state = run.key_filter;
    // The tests run only within five seconds of the user's last key. A key six seconds ago returns
    // at once.
    if (!state.last_input || KeyClock::now() - *state.last_input > kTypingSpell) return;
    // try_to_lock means this never waits on the screen. A screen that has not yet been fed
    // everything handed to it would give answers for an older screen.
    std::unique_lock lock(run.screen_mutex, std::try_to_lock);
    if (!lock || run.screen_fed < run.screen_handed.load()) return;
    generation = run.screen.generation;
    approval = stale(state.approval, generation);
    // The command-center test runs only when the filter's state asks for it.
    center = screen::asks_command_center(state) && stale(state.command_center, generation);
    if (!approval && !center) return;
    s.agent = run.screen.agent;
    // Without an agent there is no command center to read the screen for.
    if (approval || !s.agent.empty()) s.text = screen_lines(run.screen.terminal);
  }
  // The tests run here with both locks released, on the copy.
  const std::optional<std::string_view> agent = agent_of(s.agent);
  const bool approval_answer = approval && screen::awaiting_approval(agent, s.text);
  const bool center_answer = center && agent && screen::is_agent_command_center(agent, s.text);

  std::lock_guard keys(run.key_filter_mutex);
  screen::KeyFilterState& state = run.key_filter;
  // A key may have asked meanwhile, of this screen or a newer one.
  if (approval && stale(state.approval, generation)) state.approval = {generation, approval_answer};
  if (center && stale(state.command_center, generation))
    state.command_center = {generation, center_answer};
}

std::optional<KeyClock::time_point> user_esc_deadline(RunShared& run) {
  std::lock_guard lock(run.key_filter_mutex);
  return screen::lone_esc_deadline(run.key_filter);
}

screen::FilteredKeys release_user_esc(RunShared& run, KeyClock::time_point now) {
  std::lock_guard lock(run.key_filter_mutex);
  screen::FilteredKeys out = screen::release_lone_esc(run.key_filter, run_key_screen(run), now);
  // While it was held it was no draft; gone by itself it is none either
  // (on a line with text the count already says draft).
  if (!out.bytes.empty()) run.key_filter.lone_esc = false;
  return out;
}

screen::FilteredKeys filter_village_input(RunShared& run, std::string_view data,
                                          KeyClock::time_point now) {
  std::lock_guard lock(run.key_filter_mutex);
  screen::KeyFilterState& s = run.key_filter;
  std::string user_pending = std::exchange(s.pending, std::string());
  const bool user_lone_esc = s.lone_esc;
  const KeyClock::time_point user_esc_since = s.esc_held_since;

  const screen::KeyScreen ks = run_key_screen(run);
  screen::FilteredKeys out = screen::filter_input_keys(s, data, ks, now);
  if (std::optional<KeyClock::time_point> due = screen::lone_esc_deadline(s)) {
    // The village's Esc is a key: nothing of the village's follows it.
    screen::FilteredKeys esc = screen::release_lone_esc(s, ks, std::max(now, *due));
    out.bytes += esc.bytes;
    out.submitted = out.submitted || esc.submitted;
  } else {
    // Any other bytes the filter held back from the village are passed on, not kept.
    out.bytes += s.pending;
  }

  s.pending = std::move(user_pending);
  s.lone_esc = user_lone_esc;
  s.esc_held_since = user_esc_since;
  return out;
}

std::string filter_request_keys(std::string_view keys) {
  // A fresh state with an empty KeyScreen leaves the run's filter untouched. Bytes it held back
  // are appended so none are lost.
  screen::KeyFilterState scratch;
  screen::FilteredKeys out =
      screen::filter_input_keys(scratch, keys, screen::KeyScreen{}, KeyClock::now());
  return out.bytes + scratch.pending;
}

bool has_hand_draft(RunShared& run) {
  std::lock_guard lock(run.key_filter_mutex);
  screen::KeyFilterState& s = run.key_filter;
  // Counted typed keys mean a draft, whatever the flags say.
  if (s.typed_count > 0) return true;
  // With nothing pending and the command center open, the dirty mark is cleared. The answer comes
  // from the per-generation cache.
  if (s.pending.empty() && kept_answer(s.command_center, run, command_center_open)) s.dirty = false;
  return s.dirty || s.lone_esc || (!s.pending.empty() && !is_lone_esc(s.pending));
}

bool input_box_idle(RunShared& run) {
  {
    std::lock_guard lock(run.key_filter_mutex);
    const screen::KeyFilterState& s = run.key_filter;
    if (s.lone_esc || (!s.pending.empty() && !is_lone_esc(s.pending))) return false;
    // A key under 500 ms old may not have reached the box yet. A key 300 ms ago gives false.
    if (s.last_input && KeyClock::now() - *s.last_input < kHandKeysSettle) return false;
  }
  std::string agent;
  std::string marked;
  {
    std::lock_guard lock(run.screen_mutex);
    agent = run.screen.agent;
    marked = screen_lines_marked(run.screen.terminal);
  }
  // The test reads the marked copy taken under the screen lock, after that lock is released.
  return screen::input_box_is_empty(agent_of(agent), marked);
}

void forget_hand_draft(RunShared& run) {
  std::lock_guard lock(run.key_filter_mutex);
  run.key_filter.typed_count = 0;
  run.key_filter.dirty = false;
}

uint64_t input_generation(RunShared& run) {
  std::lock_guard lock(run.key_filter_mutex);
  // This is the filter's input serial, not the screen generation.
  return run.key_filter.input_serial;
}

}  // namespace mossbank::run
