/*
 * Checks terminal_hung_up on a pseudo-terminal's user side before and after the master side
 * closes, and on a pipe's read end at end of file.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/pty.h"

namespace mossbank::platform {
namespace {

TEST(TerminalHungUp, OnlyOnceTheOtherSideHasGone) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd user(slave);
  EXPECT_FALSE(terminal_hung_up(user.get()));
  ::close(master);
  EXPECT_TRUE(terminal_hung_up(user.get()));

  // The end of a pipe is no hang-up.
  Result<PipeEnds> pipe = make_pipe();
  ASSERT_TRUE(pipe.ok());
  pipe->write.reset();
  char byte;
  EXPECT_EQ(::read(pipe->read.get(), &byte, 1), 0);
  EXPECT_FALSE(terminal_hung_up(pipe->read.get()));
}

}  // namespace
}  // namespace mossbank::platform
