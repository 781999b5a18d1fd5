#include "run/core/hand_input.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/test_threads.h"
#include "run/session/keys_thread.h"
#include "run/testing/test_files.h"

namespace mossbank::run {
namespace {

using screen::KeyClock;

class HandInputTest : public ::testing::Test {
 protected:
  HandInputTest() : run(80, 24, "/nonexistent", "run-1") { run.recognised = RunAgent("claude"); }

  // The agent draws a captured screen from scratch.
  void show(const std::string& name) {
    MutexLock lock(run.screen.mutex);
    run.screen.terminal = terminal_new(80, 24);
    terminal_process(run.screen.terminal, testing::agent_capture("claude/" + name + ".raw"));
    run.screen.changed();
  }

  // The user's keys as the keys thread takes them: taken, then counted.
  screen::FilteredKeys by_hand(std::string_view bytes) {
    const screen::TakenKeys taken = take_user_keys(run, bytes, now);
    return {taken.bytes, count_user_keys(run, taken)};
  }
  std::string user(std::string_view bytes) { return by_hand(bytes).bytes; }
  std::string village(std::string_view bytes) {
    return filter_village_input(run, bytes, now).bytes;
  }

  void set_last_input(KeyClock::time_point at) {
    MutexLock lock(run.key_filter_mutex);
    run.key_filter.last_input = at;
  }

  RunShared run;
  KeyClock::time_point now = KeyClock::now();
};

TEST_F(HandInputTest, TheVillagesInputLeavesTheUsersHeldKeysAlone) {
  show("idle-80x24");
  // The user's terminal answer cut short waits for its end...
  EXPECT_EQ(user("a\x1b[12"), "a");
  // ... while the village types, and is still removed whole afterwards.
  EXPECT_EQ(village("x\x1b[I"), "x");
  EXPECT_EQ(user(";40R"), "");

  // The village's own unfinished sequence goes along at once, and the
  // user's next key is not taken for its end.
  EXPECT_EQ(village("y\x1b["), "y\x1b[");
  EXPECT_EQ(user("A"), "A");

  // A held lone Esc of the user's stays held; the village's own goes as a key.
  EXPECT_EQ(user("\x1b"), "");
  EXPECT_EQ(village("z\x1b"), "z\x1b");
  EXPECT_TRUE(user_esc_deadline(run).has_value());
  EXPECT_EQ(user("[B"), "\x1b[B");
}

TEST_F(HandInputTest, ALoneEscGoesOnceDueAndLeavesNoDraft) {
  show("idle-80x24");
  EXPECT_FALSE(user_esc_deadline(run));
  EXPECT_EQ(user("\x1b"), "");
  const auto due = user_esc_deadline(run);
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, now + screen::kLoneEscWait);
  EXPECT_EQ(release_user_esc(run, *due - std::chrono::milliseconds(1)).bytes, "");
  EXPECT_EQ(release_user_esc(run, *due).bytes, "\x1b");
  EXPECT_FALSE(user_esc_deadline(run));
  EXPECT_FALSE(has_hand_draft(run));

  // On a line with text the Esc is part of the draft.
  EXPECT_EQ(user("ab\x1b"), "ab");
  EXPECT_EQ(release_user_esc(run, *user_esc_deadline(run)).bytes, "\x1b");
  EXPECT_TRUE(has_hand_draft(run));
  forget_hand_draft(run);
  EXPECT_FALSE(has_hand_draft(run));
}

TEST_F(HandInputTest, DraftsAndTheInputGeneration) {
  show("idle-80x24");
  const uint64_t start = input_generation(run);
  EXPECT_FALSE(has_hand_draft(run));
  EXPECT_EQ(user("ab"), "ab");
  EXPECT_TRUE(has_hand_draft(run));
  EXPECT_GT(input_generation(run), start);

  // Enter by hand on the typed line: submitted, and no draft after it.
  screen::FilteredKeys enter = by_hand("\r");
  EXPECT_TRUE(enter.submitted);
  EXPECT_FALSE(has_hand_draft(run));

  // The village's typing counts as typing by hand.
  EXPECT_TRUE(filter_village_input(run, "cd\r", now).submitted);

  // Half a sequence held back is a draft; nothing else changed.
  EXPECT_EQ(user("\x1b[1"), "");
  EXPECT_TRUE(has_hand_draft(run));
}

TEST_F(HandInputTest, KeysThatAnswerAQuestionAreNotTyping) {
  show("approval-bash-80x24");
  screen::FilteredKeys keys = by_hand("1\r");
  EXPECT_EQ(keys.bytes, "1\r");
  EXPECT_FALSE(keys.submitted);
  EXPECT_FALSE(has_hand_draft(run));
  // The same keys once the screen moved on to the box.
  show("idle-80x24");
  EXPECT_TRUE(by_hand("1\r").submitted);
}

// Asked ahead of the keys, the approval answer is the one the keys act on
// while the screen's generation stays: here the screen is redrawn under it
// without a new generation, and "1\r" still answers the question.
TEST_F(HandInputTest, KeyTestsAskedAheadServeTheNextKeys) {
  show("approval-bash-80x24");
  set_last_input(KeyClock::now());
  prepare_key_tests(run);
  {
    MutexLock lock(run.screen.mutex);
    run.screen.terminal = terminal_new(80, 24);
    terminal_process(run.screen.terminal, testing::agent_capture("claude/idle-80x24.raw"));
  }
  EXPECT_FALSE(by_hand("1\r").submitted);
  EXPECT_FALSE(has_hand_draft(run));
  // The next screen is asked again.
  show("idle-80x24");
  set_last_input(KeyClock::now());
  prepare_key_tests(run);
  EXPECT_TRUE(by_hand("1\r").submitted);
}

// Nothing is asked ahead when the screen is behind the output handed to it,
// or when another thread holds it (the pump never waits for the screen there).
TEST_F(HandInputTest, KeyTestsAreAskedAheadOnlyOfACurrentFreeScreen) {
  enum class Why { behind, held };
  for (Why why : {Why::behind, Why::held}) {
    {
      MutexLock lock(run.key_filter_mutex);
      run.key_filter = screen::KeyFilterState{};
    }
    show("approval-bash-80x24");
    if (why == Why::behind) {
      MutexLock lock(run.screen.mutex);
      run.screen.handed.store(run.screen.fed + 1);
    }
    std::mutex release_mutex;
    std::condition_variable release_cv;
    bool holding = false, release = false;
    base::testing::BoundedThread holder;
    if (why == Why::held) {
      holder = base::testing::BoundedThread([&] {
        MutexLock screen(run.screen.mutex);
        std::unique_lock lock(release_mutex);
        holding = true;
        release_cv.notify_all();
        release_cv.wait(lock, [&] { return release; });
      });
      std::unique_lock lock(release_mutex);
      release_cv.wait(lock, [&] { return holding; });
    }
    prepare_key_tests(run);
    {
      std::lock_guard lock(release_mutex);
      release = true;
    }
    release_cv.notify_all();
    ASSERT_TRUE(holder.join_within(std::chrono::seconds(30)));
    {
      MutexLock lock(run.screen.mutex);
      run.screen.handed.store(run.screen.fed);
    }
    MutexLock lock(run.key_filter_mutex);
    EXPECT_FALSE(run.key_filter.approval.generation) << static_cast<int>(why);
  }
}

// The user is typing for 5 s after a key typed by hand passed the filter:
// the user's own keys, the village's `input` and a held Esc let go, not
// keys that pass nothing.
TEST_F(HandInputTest, TheUserTypesForFiveSecondsAfterAKeyByHand) {
  show("idle-80x24");
  const auto five = std::chrono::seconds(5);
  EXPECT_FALSE(user_typing(run, now));
  EXPECT_EQ(user("\x1b[I"), "");  // a focus report: no key
  EXPECT_FALSE(user_typing(run, now));

  EXPECT_EQ(user("a"), "a");
  EXPECT_TRUE(user_typing(run, now));
  EXPECT_TRUE(user_typing(run, now + five));
  EXPECT_FALSE(user_typing(run, now + five + std::chrono::milliseconds(1)));

  const auto later = now + std::chrono::seconds(60);
  EXPECT_EQ(filter_village_input(run, "b", later).bytes, "b");
  EXPECT_TRUE(user_typing(run, later + five));

  const auto last = later + std::chrono::seconds(60);
  EXPECT_EQ(take_user_keys(run, "\x1b", last).bytes, "");
  EXPECT_FALSE(user_typing(run, last + std::chrono::seconds(6)));
  const auto due = *user_esc_deadline(run) + std::chrono::seconds(10);
  EXPECT_EQ(release_user_esc(run, due).bytes, "\x1b");
  EXPECT_TRUE(user_typing(run, due + five));
}

TEST_F(HandInputTest, TheBoxIsIdleWhenEmptyAndLeftAlone) {
  show("idle-80x24");
  EXPECT_TRUE(input_box_idle(run));
  set_last_input(KeyClock::now() + std::chrono::hours(1));  // a hand key just now
  EXPECT_FALSE(input_box_idle(run));
  set_last_input(KeyClock::now() - std::chrono::seconds(1));
  EXPECT_TRUE(input_box_idle(run));
  show("typed-long-wrapped-80x24");
  EXPECT_FALSE(input_box_idle(run));
  show("idle-80x24");
  EXPECT_EQ(user("\x1b[1"), "");  // a sequence on its way
  EXPECT_FALSE(input_box_idle(run));
}

TEST(RequestKeys, OnlyTheRemovals) {
  struct Case {
    const char* keys;
    const char* bytes;
  };
  const std::vector<Case> cases = {
      {"1", "1"},
      {"\x1b", "\x1b"},
      {"\x1b[B\r", "\x1b[B\r"},
      {"\x1b[12;40R2", "2"},
      {"\x1b[I\x1b[O", ""},
      {"\x1b[97;1:3u\x1b[97u", "\x1b[97u"},
      {"x\x1b[", "x\x1b["},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_request_keys(c.keys), c.bytes) << c.keys;
}

}  // namespace
}  // namespace mossbank::run
