// The one sleep of the program on the host. The event loop behind
// Clock::wait and the line's waits for the far end to take bytes all sleep
// here, in ppoll() on their descriptors and the signal pipe, and here a
// SIGTERM or SIGHUP that came is acted on.
#pragma once

#include <poll.h>

#include <cstddef>

#include "platform/platform.h"

namespace zek {

// The time on the host's monotonic clock, the clock of every host wait.
Micros monotonic_now();

constexpr std::size_t SLEEP_FDS_MAX = 4;  // descriptors one sleep watches besides the signal pipe

// Sleeps until one of `fds` (at most SLEEP_FDS_MAX; a negative fd is
// skipped) is ready, the deadline passes (WAIT_FOREVER: none) or SIGTERM or
// SIGHUP comes; then acts on the signal (act_on_termination) unless `act` is
// false, on the way out, when a signal only ends the sleep. Sets each
// entry's revents and returns how many of `fds` are ready: 0 after a
// timeout or a signal.
int sleep_on(pollfd* fds, std::size_t count, Micros deadline, bool act);

}  // namespace zek
