// Waiting for descriptors with a timeout finer than a millisecond.
//
// poll_for is poll(2) with a timeout in nanoseconds (none: no timeout):
// ppoll on Linux; elsewhere poll with the timeout rounded up to whole
// milliseconds, so that it never returns before the time is up. It returns
// what poll returns, errno set as poll sets it.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>

namespace mossbank::platform {

int poll_for(pollfd* fds, nfds_t count, std::optional<std::chrono::nanoseconds> timeout);

}  // namespace mossbank::platform
