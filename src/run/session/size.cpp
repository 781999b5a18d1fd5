/*
 * Decides the agent's and the screen's size and applies it. Parsers check the sides from the
 * village's JSON and from the run-size variable. The event handlers first update the shared
 * SizeRecord under its own lock, and only then call resize_screen. resize_screen stamps the
 * activity time, tells the stream and resizes the screen under the screen lock, and only then
 * resizes the agent.
 */
#include "run/session/size.h"

#include <algorithm>
#include <string_view>

#include "daemon/env_names.h"
#include "platform/pty_spawn.h"
#include "run/core/frames.h"
#include "run/core/run_shared.h"
#include "run/link/publisher.h"
#include "run/start/environment.h"

namespace mossbank::run {

namespace {

// Four digits cap v at 9999, which fits uint16_t; an empty side or any non-digit, such as a
// leading space, gives none.
std::optional<uint16_t> digits_side(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<uint16_t>(v);
}

}  // namespace

std::optional<uint16_t> village_side(const JsonValue& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  uint64_t value;
  // Both JSON integer kinds are taken; a negative value, a float or a string is refused before the
  // range check.
  if (it->is_number_unsigned()) {
    value = it->get<uint64_t>();
  } else if (it->is_number_integer()) {
    int64_t signed_value = it->get<int64_t>();
    if (signed_value < 0) return std::nullopt;
    value = static_cast<uint64_t>(signed_value);
  } else {
    return std::nullopt;
  }
  if (value < kMinVillageSide || value > kMaxVillageSide) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::pair<uint16_t, uint16_t> parse_run_size(const std::optional<std::string>& text) {
  constexpr std::pair<uint16_t, uint16_t> kDefault{80, 24};
  if (!text) return kDefault;
  // Splits at the first 'x': for "120x40x2" the rows are "40x2", which fails the digit check.
  size_t x = text->find('x');
  if (x == std::string::npos) return kDefault;
  auto cols = digits_side(std::string_view(*text).substr(0, x));
  auto rows = digits_side(std::string_view(*text).substr(x + 1));
  // A side of 0 or 1 sends both sides back to 80 x 24, not just the bad one.
  if (!cols || !rows || *cols < 2 || *rows < 2) return kDefault;
  return {*cols, *rows};
}

std::pair<uint16_t, uint16_t> initial_size(const RunInvocation& inv) {
  // The user's terminal, stdout by default, wins over the variable.
  if (auto size = our_terminal_size()) return *size;
  return parse_run_size(env_var(inv.environment, env::kRunSize));
}

std::optional<std::pair<uint16_t, uint16_t>> our_terminal_size(int fd) {
  uint16_t cols = 0;
  uint16_t rows = 0;
  if (!platform::terminal_size(fd, cols, rows)) return std::nullopt;
  return std::make_pair(cols, rows);
}

std::pair<uint16_t, uint16_t> current_size(RunShared& run) {
  if (auto own = our_terminal_size(run.user_terminal_fd)) return *own;
  MutexLock lock(run.screen.mutex);
  return {wire_side(run.screen.terminal.cols), wire_side(run.screen.terminal.rows)};
}

void resize_screen(RunShared& run, uint16_t cols, uint16_t rows) {
  {
    MutexLock lock(run.activity_mutex);
    run.activity.last_resize_at = now_ms();
  }
  // The screen takes the size before the agent learns of it, so that what
  // the agent draws for the new size (and asks, such as the cursor's
  // position) meets a screen of that size.
  {
    MutexLock screen_lock(run.screen.mutex);
    {
      MutexLock publisher_lock(run.stream.mutex);
      Publisher& p = run.stream.publisher;
      // Only an attached or enabled stream gets a frame; otherwise the size waits in last_size.
      if (p.subscriber || p.enabled)
        publish_frame(run.stream, size_frame(cols, rows));
      else
        p.last_size = std::make_pair(cols, rows);  // sent when a stream attaches
    }
    Terminal& t = run.screen.terminal;
    // The screen is clamped to at least 2 columns and 1 row and is resized only when that differs
    // from its size, but the stream and the agent get the sides as asked; changed() runs either
    // way.
    const uint32_t c = std::max<uint32_t>(cols, 2), r = std::max<uint32_t>(rows, 1);
    if (c != t.cols || r != t.rows) terminal_resize(t, c, r);
    run.screen.changed();
  }
  if (run.agent) run.agent->resize(cols, rows);
}

void take_village_size(RunShared& run, uint16_t cols, uint16_t rows) {
  // The village's size is recorded only in a record with its own terminal; the screen is still
  // resized when the run has no terminal of its own.
  const bool own_terminal = run.size.update([&](SizeRecord& size) {
    if (size.own_terminal) {
      size.cols = cols;
      size.rows = rows;
      size.village_recorded = true;
      size.village_in_force = true;
    }
    return size.own_terminal;
  });
  if (own_terminal || !run.has_own_terminal.load()) resize_screen(run, cols, rows);
}

void village_size_again(RunShared& run) {
  const auto size = run.size.update([](SizeRecord& s) {
    std::optional<std::pair<uint16_t, uint16_t>> wanted;
    // Only a recorded size that is not in force is put back, so repeated village input makes one
    // resize, not one per key.
    if (s.own_terminal && s.village_recorded && !s.village_in_force) {
      s.village_in_force = true;
      wanted = {s.cols, s.rows};
    }
    return wanted;
  });
  if (size) resize_screen(run, size->first, size->second);
}

void take_own_size(RunShared& run) {
  const bool was_in_force = run.size.update([](SizeRecord& size) {
    if (!size.own_terminal) return false;
    size.village_recorded = false;
    // exchange reports whether the village's size was in force; only then does the screen go back
    // to the current size.
    return std::exchange(size.village_in_force, false);
  });
  if (!was_in_force) return;
  auto [cols, rows] = current_size(run);
  resize_screen(run, cols, rows);
}

void take_back_own_size(RunShared& run) {
  const bool resize = run.size.update([](SizeRecord& size) {
    if (!size.own_terminal || !size.village_in_force) return false;
    size.village_in_force = false;
    return true;
  });
  if (resize) {
    auto [cols, rows] = current_size(run);
    resize_screen(run, cols, rows);
  }
}

void follow_window_change(RunShared& run) {
  const bool own = run.size.update([](SizeRecord& size) {
    if (size.own_terminal) size.village_in_force = false;
    return size.own_terminal;
  });
  if (own) {
    auto [cols, rows] = current_size(run);
    resize_screen(run, cols, rows);
  } else if (auto size = our_terminal_size(run.user_terminal_fd)) {
    resize_screen(run, size->first, size->second);
  }
}

}  // namespace mossbank::run
