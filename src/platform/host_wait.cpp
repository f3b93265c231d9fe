/*
 * Reads the monotonic clock in microseconds and sleeps in ppoll() on a copy of the caller's
 * descriptors, with the signal pipe in front when there is one, until a deadline on that same
 * clock.
 */
#include "platform/host_wait.h"

#include <algorithm>
#include <ctime>

#include "platform/signals.h"

namespace zek {

Micros monotonic_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Micros(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int sleep_on(pollfd* fds, std::size_t count, Micros deadline, bool act) {
    // Entries past the limit are neither watched nor written to.
    count = std::min(count, SLEEP_FDS_MAX);
    pollfd all[SLEEP_FDS_MAX + 1];
    std::size_t n = 0;
    if (signals_wake_fd() >= 0) all[n++] = {signals_wake_fd(), POLLIN, 0};
    std::size_t first = n;
    for (std::size_t i = 0; i < count; ++i) all[n++] = fds[i];
    timespec timeout{};
    timespec* tp = nullptr;
    if (deadline != WAIT_FOREVER) {
        Micros left = deadline - monotonic_now();
        // ppoll() refuses a negative timeout; zero turns a late call into a plain look.
        if (left < 0) left = 0;
        timeout.tv_sec = left / 1000000;
        timeout.tv_nsec = (left % 1000000) * 1000;
        tp = &timeout;
    }
    int ready = ppoll(all, static_cast<nfds_t>(n), tp, nullptr);
    // A resize leaves the pipe readable too: emptied here, or every wait
    // after it would wake at once.
    if (ready > 0 && first > 0 && all[0].revents) signals_drain();
    if (act) act_on_termination();
    int found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // After a timeout or an interrupted sleep nothing counts as ready, so old revents are
        // cleared.
        fds[i].revents = ready > 0 ? all[first + i].revents : 0;
        if (fds[i].revents) ++found;
    }
    return found;
}

}  // namespace zek
