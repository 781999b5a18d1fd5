/*
 * Waits on descriptors with a nanosecond timeout. Linux hands it whole to ppoll as a timespec;
 * elsewhere poll gets whole milliseconds. No timeout blocks until something is ready.
 */
#include "platform/poll.h"

#include <ctime>

namespace mossbank::platform {

int poll_for(pollfd* fds, nfds_t count, std::optional<std::chrono::nanoseconds> timeout) {
  using std::chrono::nanoseconds;
  // A negative timeout clamps to zero, so -5 ns polls once without waiting.
  const nanoseconds wait = timeout ? std::max(*timeout, nanoseconds(0)) : nanoseconds(0);
#if defined(__linux__)
  if (!timeout) return ::ppoll(fds, count, nullptr, nullptr);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
  return ::ppoll(fds, count, &ts, nullptr);
#else
  if (!timeout) return ::poll(fds, count, -1);
  // Rounding up keeps 50 µs from becoming a 0 ms poll; the cap of 2^30 ms keeps the value within
  // int.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return ::poll(fds, count, static_cast<int>(std::min<long long>(ms, 1 << 30)));
#endif
}

}  // namespace mossbank::platform
