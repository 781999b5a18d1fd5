/*
 * Decides from timed output pieces whether the agent is working. decide_activity and note_input
 * work the echo state machine; count_piece sums the bytes of the last second and reports the start
 * of work. lapse_activity ends it. note_village_talk marks a turn as asked. All of them work on
 * the one ActivityRecord, under the caller's activity lock.
 */
#include "run/core/activity.h"

#include <algorithm>

namespace mossbank::run {

namespace {

// All times here are milliseconds.
constexpr double kSampleWindow = 1000;
constexpr size_t kWorkingBytes = 256;
constexpr double kEchoQuiet = 200;
constexpr double kEchoWindow = 1000;
constexpr double kEchoGap = 40;
constexpr double kResizeQuiet = 1000;
constexpr double kAskedWindow = 60000;
constexpr double kLapse = 2500;

// Drops the samples of a second ago and more. In time order they are the
// oldest at the front, so a piece costs the same however many came in the
// last second; a clock that stepped back has all of them looked at.
void drop_old_samples(ActivityRecord& r, double now) {
  // A sample exactly 1000 ms old is already dropped.
  auto old = [&](const std::pair<double, size_t>& s) { return now - s.first >= kSampleWindow; };
  if (r.samples_in_order) {
    while (!r.samples.empty() && old(r.samples.front())) {
      r.sample_bytes -= r.samples.front().second;
      r.samples.pop_front();
    }
    return;
  }
  // Out of order, old samples may sit anywhere, so every old one is erased and the sum is computed
  // again.
  std::erase_if(r.samples, old);
  r.sample_bytes = 0;
  for (const auto& s : r.samples) r.sample_bytes += s.second;
  // The fast path comes back once the samples are sorted again.
  r.samples_in_order =
      std::is_sorted(r.samples.begin(), r.samples.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<ActivityChange> count_piece(ActivityRecord& r, double now, size_t length) {
  drop_old_samples(r, now);
  if (!r.samples.empty() && now < r.samples.back().first) r.samples_in_order = false;
  r.samples.emplace_back(now, length);
  r.sample_bytes += length;
  // For example, 150 bytes at T and 150 more at T+500 sum to 300, so work starts at the second
  // piece.
  if (r.sample_bytes < kWorkingBytes) return std::nullopt;
  r.last_busy_at = now;
  if (r.working) return std::nullopt;
  r.working = true;
  // Talk exactly 60,000 ms before the start still counts as asked; 60,001 ms does not.
  r.asked = r.village_talk && now - r.village_talk_at <= kAskedWindow;
  return ActivityChange{true, r.asked};
}

}  // namespace

std::optional<ActivityChange> decide_activity(ActivityRecord& r, double now, size_t length) {
  const double a = r.last_input_at;
  const double since_input = now - a;
  // A resize dated in the future does not count as recent.
  const bool resize_quiet = r.last_resize_at <= now && now - r.last_resize_at < kResizeQuiet;

  // Input dated after the piece means the clock stepped back, so the echo rules are skipped and
  // only a resize silences the piece.
  if (a > now) {
    if (resize_quiet) return std::nullopt;
    return count_piece(r, now, length);
  }
  // While working there is no echo: only output within 200 ms of input, or within a second of a
  // resize, is left out.
  if (r.working) {
    r.echo_state = EchoState::over;
    if (since_input < kEchoQuiet || resize_quiet) return std::nullopt;
    return count_piece(r, now, length);
  }
  if (since_input >= kEchoWindow || r.echo_state == EchoState::over) {
    r.echo_state = EchoState::over;
    r.echo_at = now;
    if (since_input < kEchoQuiet || resize_quiet) return std::nullopt;
    return count_piece(r, now, length);
  }
  // The first piece after input starts the echo and is never counted.
  if (r.echo_state == EchoState::none) {
    r.echo_state = EchoState::running;
    r.echo_at = now;
    return std::nullopt;
  }
  // The echo is running: it goes on while pieces follow each other closely.
  const bool goes_on = r.echo_at <= now && now - r.echo_at < kEchoGap;
  r.echo_state = goes_on ? EchoState::running : EchoState::over;
  r.echo_at = now;
  if (goes_on || since_input < kEchoQuiet || resize_quiet) return std::nullopt;
  return count_piece(r, now, length);
}

std::optional<ActivityChange> lapse_activity(ActivityRecord& r, double now) {
  if (!r.working || now - r.last_busy_at < kLapse) return std::nullopt;
  r.working = false;
  r.asked = false;
  // Clearing the talk stops an old talk from marking a later turn as asked.
  r.village_talk = false;
  return ActivityChange{false, false};
}

JsonValue activity_body(ActivityRecord& r, const ActivityChange& change) {
  JsonValue body = JsonValue::object();
  body["working"] = change.working;
  body["asked"] = change.asked;
  r.last_posted = body;
  return body;
}

std::optional<ActivityChange> note_village_talk(ActivityRecord& r, double now) {
  r.village_talk = true;
  r.village_talk_at = now;
  r.echo_state = EchoState::over;
  // Reported only when work is under way and not yet asked, so repeated talk gives one report.
  if (!r.working || r.asked) return std::nullopt;
  r.asked = true;
  return ActivityChange{true, true};
}

void note_input(ActivityRecord& r, double now) {
  r.last_input_at = now;
  // Input during work is no echo; otherwise the next piece starts one.
  r.echo_state = r.working ? EchoState::over : EchoState::none;
}

}  // namespace mossbank::run
