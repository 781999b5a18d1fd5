#include "run/session/agent_slot.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/session/signal_thread.h"
#include "run/testing/test_fakes.h"

namespace mossbank::run {
namespace {

using testing::FakeAgent;

class AgentSlotTest : public ::testing::Test {
 protected:
  AgentSlotTest() { run->agent = agent; }
  ~AgentSlotTest() override {
    run->waker.end();
    run->jobs.join_all();
  }

  // Attaches the agent; the keys kept for it, or "called off".
  std::string attach() {
    std::string kept;
    if (std::optional<CalledOff> off = slot.attach(Attached{run, agent, nullptr}, kept)) {
      slot.called_off_done();
      return "called off";
    }
    return kept;
  }
  std::optional<CalledOff> called_off() {
    std::string kept;
    std::optional<CalledOff> off = slot.attach(Attached{run, agent, nullptr}, kept);
    if (off) slot.called_off_done();
    return off;
  }

  std::shared_ptr<RunShared> run = std::make_shared<RunShared>(80, 24, "/nonexistent", "run-1");
  std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
  AgentSlot slot;
};

TEST_F(AgentSlotTest, KeysTypedWhileAnAgentStartsReachItWhenItAttaches) {
  EXPECT_FALSE(slot.attached_or_keep("lost"));  // nothing starts: dropped
  slot.start();
  EXPECT_FALSE(slot.attached_or_keep("ab"));
  EXPECT_FALSE(slot.attached_or_keep("c"));
  EXPECT_EQ(attach(), "abc");
  std::optional<Attached> to = slot.attached_or_keep("d");
  ASSERT_TRUE(to);
  EXPECT_EQ(to->agent, agent);
}

// While an agent starts, the first interrupt or stop waits for its attach,
// which it calls off; a window change leaves nothing.
TEST_F(AgentSlotTest, TheFirstSignalWhileAnAgentStartsCallsItsStartOff) {
  struct Case {
    const char* what;
    std::vector<int> signals;
    std::optional<PendingAction> called_off;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"a window change", {SIGWINCH}, std::nullopt},
      {"Ctrl-C", {SIGWINCH, SIGINT, SIGTERM}, PendingAction::interrupt},
      {"a termination", {SIGTERM, SIGINT}, PendingAction::stop},
  };
  for (const Case& c : cases) {
    AgentSlot fresh;
    std::string kept;
    fresh.start();
    for (int sig : c.signals) act_on_signal(fresh, sig);
    std::optional<CalledOff> off = fresh.attach(Attached{run, agent, nullptr}, kept);
    EXPECT_EQ(off.has_value(), c.called_off.has_value()) << c.what;
    if (off && c.called_off) {
      EXPECT_EQ(off->action, *c.called_off) << c.what;
      EXPECT_FALSE(off->hung_up) << c.what;
    }
  }
  EXPECT_TRUE(agent->kills().empty());
}

TEST_F(AgentSlotTest, SignalsReachTheAttachedAgent) {
  slot.start();
  ASSERT_EQ(attach(), "");
  act_on_signal(slot, SIGINT);
  act_on_signal(slot, SIGTERM);
  EXPECT_EQ(agent->kills(), (std::vector<std::string>{"SIGINT", "SIGHUP"}));
  EXPECT_FALSE(run->stopping.load());
  // A hang-up stops it as the village's stop does: once.
  act_on_signal(slot, SIGHUP);
  act_on_signal(slot, SIGHUP);
  EXPECT_TRUE(run->stopping.load());
  EXPECT_EQ(agent->kills(), (std::vector<std::string>{"SIGINT", "SIGHUP", "SIGHUP"}));
}

// A hang-up of the user's terminal holds for the rest of the command: every
// later start is called off as a stop of the agent's whole process group.
TEST_F(AgentSlotTest, AHangUpCallsOffEveryLaterStart) {
  EXPECT_FALSE(slot.hang_up());
  for (int start = 0; start < 2; ++start) {
    slot.start();
    std::optional<CalledOff> off = called_off();
    ASSERT_TRUE(off) << start;
    EXPECT_EQ(off->action, PendingAction::stop);
    EXPECT_TRUE(off->hung_up);
    slot.let_go(false);
  }
}

// Between an agent's exit and the restart, a signal cancels the restart and
// the keys kept for it go; without one the keys wait for the next agent.
TEST_F(AgentSlotTest, ASignalInARestartsWindowCancelsTheRestart) {
  slot.start();
  ASSERT_EQ(attach(), "");
  slot.let_go(true);
  EXPECT_FALSE(slot.attached());
  EXPECT_FALSE(slot.attached_or_keep("k"));
  EXPECT_EQ(slot.take_restart_window(), PendingAction::none);
  slot.start();
  EXPECT_EQ(attach(), "k");

  slot.let_go(true);
  EXPECT_FALSE(slot.attached_or_keep("k"));
  act_on_signal(slot, SIGINT);
  act_on_signal(slot, SIGTERM);
  EXPECT_EQ(slot.take_restart_window(), PendingAction::interrupt);
  EXPECT_EQ(slot.take_restart_window(), PendingAction::none);
  EXPECT_FALSE(slot.attached_or_keep("late"));  // no agent starts any more
  slot.start();
  EXPECT_EQ(attach(), "");
  EXPECT_TRUE(agent->kills().empty());
}

}  // namespace
}  // namespace mossbank::run
