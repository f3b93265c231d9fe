// socat's pseudo-terminal pair standing in for a board's USB adapter, for
// end-to-end tests of device lines (and of a console server in front of one).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "support/peer_program.h"

namespace e2e {

// socat's pseudo-terminal pair with links DIR/a (the program's device) and
// DIR/b (the board's side); ending it removes both links and the device
// fails, as a board's USB reset does.
class SocatPair {
  public:
    explicit SocatPair(const TempDir& dir) : a(dir.file("a")), b(dir.file("b")) { start(); }
    ~SocatPair() { stop(); }
    void start() {
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = support::start_program(
            {"socat", "pty,link=" + a + ",rawer", "pty,link=" + b + ",rawer"}, "", null);
        ::close(null);
        for (int i = 0; i < 200 && !(exists(a) && exists(b)); ++i) usleep(25000);
    }
    // SIGTERM lets socat remove its links, as udev removes a device's names.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        support::wait_program(pid_, 10);
        pid_ = -1;
        for (int i = 0; i < 200 && (exists(a) || exists(b)); ++i) usleep(25000);
    }
    bool up() const { return exists(a) && exists(b); }
    std::string a, b;

  private:
    static bool exists(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }
    pid_t pid_ = -1;
};

// The board's side for a peer program's standard input and output, which
// expect to block.
inline int open_blocking(const std::string& path) {
    int fd = open_raw(path);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

inline bool have_socat() {
    return support::installed({"socat"});
}

}  // namespace e2e
