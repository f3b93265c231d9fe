/*
 * Tries each write first and sleeps only when the descriptor takes nothing, so the time limits are
 * looked at only then.
 */
#include "platform/out_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/line_wait.h"

namespace zek {

int write_all_bytes(int fd, const unsigned char* data, std::size_t size, std::size_t& done,
                    Micros stall_us, Micros deadline) {
    line_check_termination();
    Micros stall_end = line_deadline(stall_us);
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            // Progress restarts the stall time, so a slow but steady reader is bounded only by
            // `deadline`.
            stall_end = line_deadline(stall_us);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full descriptor, or a write that took 0 bytes, goes on to the wait below.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        LineReady ready = line_wait_writable(fd, std::min(stall_end, deadline));
        if (ready == LineReady::gone) return EIO;
        if (ready == LineReady::timeout) return ETIMEDOUT;
        if (ready == LineReady::keys) return ECANCELED;
    }
    return 0;
}

}  // namespace zek
