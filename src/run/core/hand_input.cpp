/*
 * Ties the run's shared state to the screen key filter. The filter's screen questions become
 * lambdas over RunShared that copy the screen text under the screen lock. The village's typing,
 * the draft checks and the input serial go through the filter state under the key-filter lock.
 * prepare_key_tests answers the filter's screen tests ahead of the next key. It never waits for
 * the screen lock and stores answers by screen generation, so a stale answer is not reused.
 */
#include "run/core/hand_input.h"

#include <utility>

#include "screen/agent_menu.h"
#include "screen/approval.h"
#include "screen/input_boxes.h"

namespace mossbank::run {

namespace {

using screen::KeyClock;

// A hand key this recent may still be on its way to the box.
constexpr std::chrono::milliseconds kHandKeysSettle{500};
// How long after the last key typed by hand the user counts as typing (and
// the screen tests are asked ahead of the next key).
constexpr std::chrono::seconds kTypingSpell{5};

uint64_t screen_generation(RunShared& run) {
  MutexLock lock(run.screen.mutex);
  return run.screen.generation;
}

std::string plain_screen(RunShared& run) {
  MutexLock lock(run.screen.mutex);
  return screen_lines(run.screen.terminal);
}

// Checked before the copy so that no agent means no screen lock taken.
bool command_center_open(RunShared& run) {
  // Without an agent there is no command center: no copy of the screen.
  if (!run.recognised.name) return false;
  return screen::is_agent_command_center(run.recognised.name, plain_screen(run));
}

bool is_lone_esc(const std::string& pending) { return pending == "\x1b"; }

}  // namespace

// The lambdas keep a pointer to run, so run must outlive the returned KeyScreen; each question
// takes the screen lock when asked.
screen::KeyScreen run_key_screen(RunShared& run) {
  RunShared* r = &run;
  screen::KeyScreen ks;
  ks.generation = [r] { return screen_generation(*r); };
  ks.awaiting_approval = [r] {
    return screen::awaiting_approval(r->recognised.name, plain_screen(*r));
  };
  ks.command_center_open = [r] { return command_center_open(*r); };
  return ks;
}

void note_keys_passed(RunShared& run) {
  // The time point is stored as its tick count in an atomic, so user_typing can read it without
  // the filter's lock; 0 stands for never.
  if (const std::optional<KeyClock::time_point> at = run.key_filter.last_input)
    run.typed_at.store(at->time_since_epoch().count(), std::memory_order_relaxed);
}

bool user_typing(const RunShared& run, KeyClock::time_point now) {
  const KeyClock::rep at = run.typed_at.load(std::memory_order_relaxed);
  // Exactly 5 s after the last key still counts as typing.
  return at != 0 && now - KeyClock::time_point(KeyClock::duration(at)) <= kTypingSpell;
}

void prepare_key_tests(RunShared& run) {
  uint64_t generation;
  bool approval, center;
  std::string text;
  {
    MutexLock keys(run.key_filter_mutex);
    // try_lock never waits under the key-filter lock; on success the guard adopts the lock and
    // releases it at the block's end.
    if (!run.screen.mutex.try_lock()) return;
    MutexLock lock(run.screen.mutex, std::adopt_lock);
    // A screen that has not yet taken in everything handed to it would give answers for output
    // already on its way, so the test is left to the keys.
    if (run.screen.fed < run.screen.handed.load()) return;
    generation = run.screen.generation;
    // Each test is asked again only when its kept answer is for an older generation.
    approval = run.key_filter.approval.stale(generation);
    center = screen::asks_command_center(run.key_filter) &&
             run.key_filter.command_center.stale(generation);
    if (!approval && !center) return;
    // Without an agent there is no command center to read the screen for.
    if (approval || run.recognised.name) text = screen_lines(run.screen.terminal);
  }
  const std::optional<screen::AgentName> agent = run.recognised.name;
  const bool approval_answer = approval && screen::awaiting_approval(agent, text);
  const bool center_answer = center && agent && screen::is_agent_command_center(agent, text);

  MutexLock keys(run.key_filter_mutex);
  // A key may have asked meanwhile, of this screen or a newer one.
  if (approval) run.key_filter.approval.offer(generation, approval_answer);
  if (center) run.key_filter.command_center.offer(generation, center_answer);
}

screen::FilteredKeys filter_village_input(RunShared& run, std::string_view data,
                                          KeyClock::time_point now) {
  MutexLock lock(run.key_filter_mutex);
  screen::KeyFilterState& s = run.key_filter;
  // The user's held-back bytes and Esc state are saved aside, and the filter starts from an empty
  // pending for the village's data.
  std::string user_pending = std::exchange(s.pending, std::string());
  const bool user_lone_esc = s.lone_esc;
  const KeyClock::time_point user_esc_since = s.esc_held_since;

  const screen::KeyScreen ks = run_key_screen(run);
  screen::FilteredKeys out = screen::filter_input_keys(s, data, ks, now);
  // A lone Esc the village's data left held is released at once, at now or its deadline, whichever
  // is later; otherwise any unfinished sequence of the village's goes along as it stands.
  if (std::optional<KeyClock::time_point> due = screen::lone_esc_deadline(s)) {
    // The village's Esc is a key: nothing of the village's follows it.
    screen::FilteredKeys esc = screen::release_lone_esc(s, ks, std::max(now, *due));
    out.bytes += esc.bytes;
    out.submitted = out.submitted || esc.submitted;
  } else {
    out.bytes += s.pending;
  }

  // The user's saved state goes back, so the village's call leaves it untouched.
  s.pending = std::move(user_pending);
  s.lone_esc = user_lone_esc;
  s.esc_held_since = user_esc_since;
  note_keys_passed(run);
  return out;
}

std::string filter_request_keys(std::string_view keys) {
  // A throwaway state and an empty KeyScreen: only the removals apply, and pending is appended so
  // nothing is held back.
  screen::KeyFilterState scratch;
  screen::FilteredKeys out =
      screen::filter_input_keys(scratch, keys, screen::KeyScreen{}, KeyClock::now());
  return out.bytes + scratch.pending;
}

bool has_hand_draft(RunShared& run) {
  MutexLock lock(run.key_filter_mutex);
  screen::KeyFilterState& s = run.key_filter;
  if (s.typed_count > 0) return true;
  // With nothing pending and the command center open on the current screen, the dirty mark is
  // cleared.
  if (s.pending.empty() &&
      s.command_center.ask(screen_generation(run), [&] { return command_center_open(run); }))
    s.dirty = false;
  return s.dirty || s.lone_esc || (!s.pending.empty() && !is_lone_esc(s.pending));
}

bool input_box_idle(RunShared& run) {
  {
    MutexLock lock(run.key_filter_mutex);
    screen::KeyFilterState& s = run.key_filter;
    // Held-back keys or a pending Esc mean the box may still change.
    if (s.lone_esc || (!s.pending.empty() && !is_lone_esc(s.pending))) return false;
    if (s.last_input && KeyClock::now() - *s.last_input < kHandKeysSettle) return false;
  }
  std::string marked;
  {
    // Taken only after the key-filter lock is released, and released before the box is read from
    // the copy.
    MutexLock lock(run.screen.mutex);
    marked = screen_lines_marked(run.screen.terminal);
  }
  return screen::input_box_is_empty(run.recognised.name, marked);
}

void forget_hand_draft(RunShared& run) {
  MutexLock lock(run.key_filter_mutex);
  // Both the count and the dirty mark clear, so has_hand_draft then depends only on pending keys
  // and Esc.
  run.key_filter.typed_count = 0;
  run.key_filter.dirty = false;
}

uint64_t input_generation(RunShared& run) {
  MutexLock lock(run.key_filter_mutex);
  return run.key_filter.input_serial;
}

}  // namespace mossbank::run
