/*
 * Tests the size rules: parsing the run-size variable, what resize_screen tells the stream and
 * does to the screen, the fallback of current_size, and a table of who wins the size for each
 * event and village state. Each case builds a fresh RunShared at 80 x 24. Fake user terminals give
 * known window sizes, and a fake agent records the resizes it is sent, so the tests check both the
 * resizes and the SizeRecord left afterwards.
 */
#include "run/session/size.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "run/core/frames.h"
#include "run/core/run_shared.h"
#include "run/testing/test_fakes.h"

namespace mossbank::run {
namespace {

using testing::FakeAgent;
using testing::FakeSubscriber;
using testing::Size;
using testing::UserTerminal;

TEST(RunSize, FromTheVariable) {
  struct Case {
    std::optional<std::string> text;
    std::pair<uint16_t, uint16_t> size;
  };
  // Each rejected form falls back to 80 x 24 as a whole: a side under 2, five digits, an empty
  // side, a second 'x' left in the rows, a leading space, or no variable at all.
  const Case cases[] = {
      {"120x40", {120, 40}},  {"2x2", {2, 2}},        {"1x50", {80, 24}},       {"120x1", {80, 24}},
      {"abc", {80, 24}},      {"12345x40", {80, 24}}, {"x40", {80, 24}},        {"120x", {80, 24}},
      {"120x40x2", {80, 24}}, {" 120x40", {80, 24}},  {std::nullopt, {80, 24}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_run_size(c.text), c.size) << c.text.value_or("(unset)");
}

TEST(ResizeScreen, TellsTheStream) {
  struct Case {
    const char* what;
    bool attached;
    bool watched;
    bool backlog;
    size_t frames_sent;
    size_t backlog_frames;
  };
  // An attached subscriber gets the size frame at once; an enabled stream with no subscriber gets
  // it in its backlog; a stream that is neither keeps it in last_size.
  const std::vector<Case> cases = {
      {"attached", true, true, false, 1, 0},
      {"watch pending with a backlog", false, true, true, 0, 1},
      {"not watched", false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    RunShared r(80, 24, "", "run-1");
    auto subscriber = std::make_shared<FakeSubscriber>();
    {
      MutexLock lock(r.stream.mutex);
      if (c.attached) r.stream.publisher.subscriber = subscriber;
      r.stream.publisher.enabled = c.watched;
      if (c.backlog) r.stream.publisher.backlog.emplace();
    }
    resize_screen(r, 100, 30);
    EXPECT_EQ(subscriber->sent.size(), c.frames_sent) << c.what;
    if (c.frames_sent) {
      EXPECT_EQ(subscriber->sent[0], encode_frame(size_frame(100, 30))) << c.what;
    }
    {
      MutexLock lock(r.stream.mutex);
      EXPECT_EQ(r.stream.publisher.backlog ? r.stream.publisher.backlog->size() : 0u,
                c.backlog_frames)
          << c.what;
      // Kept for a stream still to come only when none was told.
      EXPECT_EQ(r.stream.publisher.last_size.has_value(), !c.watched) << c.what;
      if (r.stream.publisher.last_size) {
        EXPECT_EQ(*r.stream.publisher.last_size, (std::pair<uint16_t, uint16_t>(100, 30)));
      }
    }
    {
      MutexLock lock(r.screen.mutex);
      EXPECT_EQ(r.screen.terminal.cols, 100u);
      EXPECT_EQ(r.screen.terminal.rows, 30u);
      // The resize leaves post_now set on the screen.
      EXPECT_TRUE(r.screen.post_now);
    }
    MutexLock lock(r.activity_mutex);
    // last_resize_at is stamped from now_ms, so any positive time passes.
    EXPECT_GT(r.activity.last_resize_at, 0);
  }
}

TEST(ResizeScreen, ReflowsTheScreen) {
  RunShared run(80, 24, "", "run-1");
  {
    MutexLock lock(run.screen.mutex);
    // A 100-column line wraps on the 80-column screen; after widening to 120 the first 101
    // characters must be the whole line and one newline.
    terminal_process(run.screen.terminal, std::string(100, 'x') + "\r\n");
  }
  resize_screen(run, 120, 24);
  MutexLock lock(run.screen.mutex);
  EXPECT_EQ(screen_lines(run.screen.terminal).substr(0, 101), std::string(100, 'x') + "\n");
}

TEST(CurrentSize, TheUsersTerminalElseTheScreens) {
  RunShared run(80, 24, "", "run-1");
  UserTerminal user(132, 43);
  // The slave end of a fake terminal reports the window size it was made with.
  run.user_terminal_fd = user.slave.get();
  EXPECT_EQ(current_size(run), Size(132, 43));
  EXPECT_EQ(our_terminal_size(user.master.get()), std::make_optional(Size(132, 43)));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd a(fds[0]);
  UniqueFd b(fds[1]);
  // A pipe has no window size, so current_size falls back to the screen's 80 x 24.
  run.user_terminal_fd = fds[1];
  EXPECT_EQ(current_size(run), Size(80, 24));  // the screen's
  EXPECT_FALSE(our_terminal_size(fds[1]).has_value());
  // A terminal whose sides are 0 counts as having no size.
  UserTerminal zero(0, 0);
  EXPECT_FALSE(our_terminal_size(zero.slave.get()).has_value());
}

// Who wins the size after each thing that can change it, from each state
// the village's record can be in. The user's terminal is 120 x 40, the
// village's size 90 x 30.
TEST(SizeRules, WhoWins) {
  enum class Village { none, recorded, in_force };
  struct Case {
    const char* what;
    bool own_terminal;
    Village village;
    void (*event)(RunShared&);
    std::optional<Size> resized;
    bool recorded_after;
    bool in_force_after;
  };
  // The resized field is the one size the agent must get, or none for no resize at all. A window
  // change resizes even with nothing recorded, while keys resize only over a village size in
  // force.
  const std::vector<Case> cases = {
      {"keys over the village's size", true, Village::in_force, take_back_own_size, Size(120, 40),
       true, false},
      {"keys with the user's size", true, Village::recorded, take_back_own_size, std::nullopt, true,
       false},
      {"keys, nothing recorded", true, Village::none, take_back_own_size, std::nullopt, false,
       false},
      {"window change over the village's size", true, Village::in_force, follow_window_change,
       Size(120, 40), true, false},
      {"window change, nothing recorded", true, Village::none, follow_window_change, Size(120, 40),
       false, false},
      {"village lets go of its size", true, Village::in_force, take_own_size, Size(120, 40), false,
       false},
      {"village lets go, its size not in force", true, Village::recorded, take_own_size,
       std::nullopt, false, false},
      {"village types, its size recorded", true, Village::recorded, village_size_again,
       Size(90, 30), true, true},
      {"village types, its size in force", true, Village::in_force, village_size_again,
       std::nullopt, true, true},
      {"village types, nothing recorded", true, Village::none, village_size_again, std::nullopt,
       false, false},
      {"no terminal of its own: window change", false, Village::none, follow_window_change,
       Size(120, 40), false, false},
      {"no terminal of its own: keys", false, Village::none, take_back_own_size, std::nullopt,
       false, false},
      {"no terminal of its own: village lets go", false, Village::none, take_own_size, std::nullopt,
       false, false},
  };
  for (const Case& c : cases) {
    UserTerminal user(120, 40);
    auto agent = std::make_shared<FakeAgent>();
    RunShared run(80, 24, "", "run-1");
    run.agent = agent;
    run.user_terminal_fd = user.slave.get();
    run.has_own_terminal.store(c.own_terminal);
    // For Village::none the record keeps only own_terminal: no sides and nothing recorded.
    run.size.update([&](SizeRecord& size) {
      size.own_terminal = c.own_terminal;
      if (c.village == Village::none) return;
      size.cols = 90;
      size.rows = 30;
      size.village_recorded = true;
      size.village_in_force = c.village == Village::in_force;
    });
    c.event(run);
    // Only the agent's resizes are checked here; the screen's size is left to the ResizeScreen
    // tests.
    const std::vector<Size> resizes = agent->resizes();
    if (c.resized) {
      EXPECT_EQ(resizes, std::vector<Size>{*c.resized}) << c.what;
    } else {
      EXPECT_TRUE(resizes.empty()) << c.what;
    }
    // The record is read after the event to check what was kept: a recorded size and whether it is
    // in force.
    const SizeRecord after = run.size.copy();
    EXPECT_EQ(after.village_recorded, c.recorded_after) << c.what;
    EXPECT_EQ(after.village_in_force, c.in_force_after) << c.what;
  }
}

}  // namespace
}  // namespace mossbank::run
