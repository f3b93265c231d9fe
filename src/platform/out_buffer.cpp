#include "platform/out_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/signals.h"

namespace zek {

int write_all_bytes(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        pollfd p[2] = {{fd, POLLOUT, 0}, {signals_wake_fd(), POLLIN, 0}};
        poll(p, p[1].fd >= 0 ? 2 : 1, -1);
        if (signals_take_termination()) process().exit(0);
        if ((p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLOUT)) return EIO;
    }
    return 0;
}

}  // namespace zek
