/*
 * Tests for the two watches and app_bundle_of. A recording AgentProcess keeps each kill_group's
 * force flag so the daemon-pid watch's kills can be read back. A fixture builds a throwaway bundle
 * under /tmp holding an empty program file. Each bundle test removes the program or adds an update
 * marker, then runs the watch with millisecond polls. The last test runs detach_from_village
 * against a socket pair to show that the link's command stream ends at once.
 */
#include "run/session/watches.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "base/test_threads.h"
#include "run/testing/test_waits.h"

#include "base/unique_fd.h"

namespace mossbank::run {
namespace {

using base::testing::BoundedThread;

// Every override succeeds at once. kill_group appends its force flag under the mutex, so the
// vector keeps the call order.
class RecordingAgent final : public AgentProcess {
 public:
  std::optional<uint32_t> process_id() const override { return 7; }
  void resize(uint16_t, uint16_t) override {}
  Status kill(bool) override { return ok_status(); }
  Status interrupt() override { return ok_status(); }
  int32_t wait() override { return 0; }
  Status kill_group(bool force) override {
    std::lock_guard lock(mutex);
    groups.push_back(force);
    return ok_status();
  }
  std::mutex mutex;
  std::vector<bool> groups;
};

// 1 ms for every poll and for the kill grace, a zero trouble limit, and 30 minutes of marker
// freshness. Tests run fast, yet a marker the test writes stays fresh.
constexpr WatchTimes kQuick{std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                            std::chrono::milliseconds(1), std::chrono::seconds(0),
                            std::chrono::seconds(1800)};

TEST(DaemonPidWatch, TermThenKillOnceTheVillageIsGone) {
  RunShared run(20, 4, "", "r");
  auto agent = std::make_shared<RecordingAgent>();
  run.agent = agent;
  int looks = 0;
  watch_daemon_pid(
      run, 99, [&](uint32_t pid) { return pid == 99 && ++looks == 3; }, kQuick);
  EXPECT_EQ(looks, 3);
  // One unforced group kill, then, after the grace, one forced.
  EXPECT_EQ(agent->groups, (std::vector<bool>{false, true}));
}

TEST(DaemonPidWatch, LeavesWhenTheRunEnds) {
  RunShared run(20, 4, "", "r");
  auto agent = std::make_shared<RecordingAgent>();
  run.agent = agent;
  // Ending the waker first makes the first sleep_for return false. The default one-second poll
  // then costs nothing and no kill is sent.
  run.waker.end();
  watch_daemon_pid(run, 99, [](uint32_t) { return false; });  // the real 1 s poll: woken at once
  EXPECT_TRUE(agent->groups.empty());
}

TEST(AppBundle, FoundWalkingUp) {
  struct Case {
    const char* executable;
    std::optional<std::string> bundle;
  };
  const Case cases[] = {
      {"/Applications/Mossbank.app/Contents/Resources/cli/bin/mossbank",
       "/Applications/Mossbank.app"},
      {"/usr/local/bin/mossbank", std::nullopt},
      {"/private/var/AppTranslocation/X/d/Mossbank.app/Contents/MacOS/m", std::nullopt},
      // Only a whole component of the bundle's own path counts.
      {"/private/var/AppTranslocationX/A.app/Contents/MacOS/m",
       "/private/var/AppTranslocationX/A.app"},
      {"/tmp/MyAppTranslocation/A.app/m", "/tmp/MyAppTranslocation/A.app"},
      {"/Apps/A.app/Contents/AppTranslocation/m", "/Apps/A.app"},
      {"/Apps/.app/m", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app_bundle_of(c.executable), c.bundle) << c.executable;
}

class BundleWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mossbank-bundle-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the new folder's name afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    bundle_ = root_ + "/Mossbank.app";
    program_ = bundle_ + "/Contents/Resources/cli/bin/mossbank";
    // Builds the same program path that watch_bundle_update derives from the bundle, as an empty
    // file.
    ASSERT_EQ(
        std::system(
            ("mkdir -p " + bundle_ + "/Contents/Resources/cli/bin && touch " + program_).c_str()),
        0);
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

  static std::string parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

  // Three looks that keep the village are the watch's own word that it has
  // looked where a program gone for good would have let go of it by the
  // second; a watch that lets go ends the wait at once.
  void expect_stays_linked() {
    RunShared run(20, 4, "", "r");
    std::atomic<int> detached{0};
    std::atomic<int> looks{0};
    // Opened by a detach or by the third look, whichever comes first.
    testing::Gate decided;
    BoundedThread watch([&] {
      watch_bundle_update(
          run, bundle_,
          [&](RunShared&) {
            ++detached;
            decided.open();
          },
          kQuick,
          [&] {
            if (++looks == 3) decided.open();
          });
    });
    EXPECT_TRUE(decided.wait_for(testing::kPatience)) << "the watch never looked";
    // The watch tests stopping only at the top of its loop. Ending the waker wakes it from its
    // sleep so that it leaves promptly.
    run.stopping.store(true);
    run.waker.end();
    EXPECT_TRUE(watch.join_within(testing::kPatience));
    EXPECT_EQ(detached.load(), 0);
  }

  std::string root_, bundle_, program_;
};

TEST_F(BundleWatch, DetachesWhenTheProgramIsGone) {
  RunShared run(20, 4, "", "r");
  ASSERT_EQ(unlink(program_.c_str()), 0);
  std::atomic<int> detached{0};
  watch_bundle_update(
      run, bundle_, [&](RunShared&) { ++detached; }, kQuick);
  EXPECT_EQ(detached.load(), 1);
}

TEST_F(BundleWatch, ABundleUnderANameLikeTranslocationIsWatched) {
  const std::string dir = root_ + "/AppTranslocationX";
  const std::string program = dir + "/A.app/Contents/Resources/cli/bin/mossbank";
  // A folder whose name merely begins with AppTranslocation is not a translocated one.
  // app_bundle_of finds the bundle, and the watch treats it like any other.
  ASSERT_EQ(std::system(("mkdir -p " + parent(program) + " && touch " + program).c_str()), 0);
  std::optional<std::string> bundle = app_bundle_of(program);
  ASSERT_EQ(bundle, dir + "/A.app");
  RunShared run(20, 4, "", "r");
  ASSERT_EQ(unlink(program.c_str()), 0);
  std::atomic<int> detached{0};
  watch_bundle_update(
      run, *bundle, [&](RunShared&) { ++detached; }, kQuick);
  EXPECT_EQ(detached.load(), 1);
}

TEST_F(BundleWatch, AFreshUpdateMarkerHoldsTheDetachBack) {
  // The marker is written just now, so its mtime is well within marker_fresh and every look is
  // trouble-free, though the program is gone.
  std::ofstream(bundle_ + "/bundle-update-in-progress") << "";
  ASSERT_EQ(unlink(program_.c_str()), 0);
  expect_stays_linked();
}

// The untouched fixture: the program is present and there is no marker.
TEST_F(BundleWatch, AnInstalledProgramIsWell) { expect_stays_linked(); }

TEST(Detach, ClosesTheLinkAndDropsTheRoute) {
  RunShared run(20, 4, "", "r");
  run.link.set_route(Route{1234, "t"});
  // The link reads its command stream on one end; the slot holds a copy.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  UniqueFd stream(fds[0]);
  // daemon stays open, so the end of stream seen below comes from the detach, not from a closed
  // peer.
  UniqueFd daemon(fds[1]);
  {
    MutexLock lock(run.link.stream_mutex);
    // The slot holds a dup set under stream_mutex, so the test keeps its own descriptor to the
    // same socket.
    run.link.command_stream_fd.reset(::dup(stream.get()));
  }
  detach_from_village(run);
  EXPECT_TRUE(run.link.closed.load());
  EXPECT_TRUE(run.link.stop.load());
  EXPECT_EQ(run.link.copy_route(), std::nullopt);
  // The link's read ends now, not at the daemon's next ping.
  pollfd ready{stream.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);
  char byte;
  // recv returning 0 is end of stream on the shared socket, even though the daemon end is still
  // open.
  EXPECT_EQ(::recv(stream.get(), &byte, 1, 0), 0);
  MutexLock lock(run.link.stream_mutex);
  // Clears the slot under its lock before the descriptors go out of scope.
  run.link.command_stream_fd.reset();
}

}  // namespace
}  // namespace mossbank::run
