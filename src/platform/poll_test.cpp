#include "platform/poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.h"

namespace mossbank::platform {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Nothing to read: a timeout (a sub-millisecond one too) ends the wait with
// nothing ready; something to read answers at once, with or without one.
TEST(PollFor, AnswersReadinessAndTimesOut) {
  Result<PipeEnds> pipe = make_pipe();
  ASSERT_TRUE(pipe.ok());
  pollfd fd{pipe->read.get(), POLLIN, 0};

  struct Case {
    std::optional<nanoseconds> timeout;
    bool data;
    int ready;
  };
  const Case cases[] = {
      {nanoseconds(0), false, 0},         {microseconds(50), false, 0},
      {microseconds(1500), false, 0},     {nanoseconds(-5), false, 0},
      {nanoseconds(0), true, 1},          {microseconds(50), true, 1},
      {std::nullopt, true, 1},
  };
  for (const Case& c : cases) {
    if (c.data) {
      ASSERT_EQ(write(pipe->write.get(), "x", 1), 1);
    }
    fd.revents = 0;
    EXPECT_EQ(poll_for(&fd, 1, c.timeout), c.ready)
        << (c.timeout ? c.timeout->count() : -1) << " ns, data " << c.data;
    if (c.data) {
      EXPECT_TRUE(fd.revents & POLLIN);
      char sink;
      ASSERT_EQ(read(pipe->read.get(), &sink, 1), 1);
    }
  }
}

}  // namespace
}  // namespace mossbank::platform
