#include "run/session/keys_thread.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/test_threads.h"
#include "run/testing/test_fakes.h"
#include "run/testing/test_waits.h"

namespace mossbank::run {
namespace {

using base::testing::BoundedThread;
using testing::kPatience;

// The road of a key the user types: the keys thread reads the user's
// terminal (here a pipe) and hands what it reads to the attached agent's
// input (another pipe, read as it comes).
class KeysThreadTest : public ::testing::Test {
 protected:
  KeysThreadTest() {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    user_read_.reset(fds[0]);
    user_write_.reset(fds[1]);
    keys_ = std::make_unique<KeysThread>(slot_, user_read_.get());
    std::string kept;
    slot_.start();
    if (slot_.attach(Attached{run_, agent_, pipe_.input}, kept)) std::abort();
    thread_ = BoundedThread([this] { (void)keys_->run(done_); });
  }
  ~KeysThreadTest() override {
    done_.store(true);
    keys_->wake();
    EXPECT_TRUE(thread_.join_within(kPatience)) << "the keys thread did not end";
    run_->waker.end();
    run_->jobs.join_all();
  }

  void user_types(std::string_view bytes) {
    ASSERT_EQ(::write(user_write_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  testing::InputPipe pipe_;
  std::shared_ptr<RunShared> run_ = std::make_shared<RunShared>(80, 24, "/nonexistent", "run-1");
  std::shared_ptr<testing::FakeAgent> agent_ = std::make_shared<testing::FakeAgent>();
  AgentSlot slot_;
  UniqueFd user_read_, user_write_;
  std::unique_ptr<KeysThread> keys_;
  std::atomic<bool> done_{false};
  BoundedThread thread_;
};

TEST_F(KeysThreadTest, KeysReachTheAgentWithoutWhatIsNoKey) {
  user_types("ab\x1b[I|");  // a focus report among the keys
  EXPECT_EQ(pipe_.take_until("|"), "ab");
  // A colour answer by itself goes to the village's record, not to the agent.
  user_types("\x1b]11;rgb:1e1e/1e1e/1e1e\x07");
  auto background = [&] { return run_->colours.copy().colours.value("background", ""); };
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (background().empty() && std::chrono::steady_clock::now() < until) usleep(1000);
  EXPECT_EQ(background(), "#1e1e1e");
  user_types("|");
  EXPECT_EQ(pipe_.take_until("|"), "");
}

// A lone Esc may begin a sequence: it is held, and goes to the agent as the
// Esc key once its wait is over, with no key after it.
TEST_F(KeysThreadTest, ALoneEscGoesToTheAgentWhenDue) {
  user_types("x\x1b");
  EXPECT_EQ(pipe_.take_until("\x1b"), "x");
  user_types("|");
  EXPECT_EQ(pipe_.take_until("|"), "");
}

TEST_F(KeysThreadTest, TheThreadEndsWithTheUsersInput) {
  user_write_.reset();
  EXPECT_TRUE(thread_.join_within(kPatience));
}

}  // namespace
}  // namespace mossbank::run
