// A pseudo-terminal pair whose device side build/zek opens by its path, as it
// would open /dev/ttyUSB0.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace e2e {

// The device's output speed in bits per second, also one set by number.
unsigned device_speed(int fd);

// A pseudo-terminal pair whose device side zek opens by its path, as it would
// open /dev/ttyUSB0; the test holds the other side and a view of the device.
struct DevicePair {
    DevicePair() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);  // not left open in zek
        grantpt(master);
        unlockpt(master);
        path = ptsname(master);
        view = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~DevicePair() {
        if (view >= 0) ::close(view);
        if (master >= 0) ::close(master);
    }
    termios settings() const {
        termios t{};
        tcgetattr(view, &t);
        return t;
    }
    int master = -1;
    int view = -1;
    std::string path;
};

// Whether this process may open the device while another holds it with
// TIOCEXCL (root may, so it meets the flock instead); false when it is free.
inline bool passes_exclusive_use(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace e2e
