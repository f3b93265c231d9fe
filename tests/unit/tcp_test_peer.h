// The far end of a TCP line in a unit test: a server for the line to call,
// or a caller for the line to answer, on real loopback sockets. Every wait
// has a generous bound, so a fault fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/platform.h"

namespace zek::tcp_test {

constexpr int WAIT_MS = 5000;

inline int port_of(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A listening socket on 127.0.0.1; `port` gets its port (a free one when 0).
inline int serve_on(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    port = port_of(fd);
    return fd;
}

inline bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

inline int accept_one(int server) {
    if (!readable(server, WAIT_MS)) return -1;
    return accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
}

// A caller: connected when this returns (loopback completes at once).
inline int dial(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

using Clock = std::chrono::steady_clock;
inline int ms_left(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until `want` bytes have come (or the far end closed, or the time is
// up); `closed` tells which.
inline std::string read_bytes(int fd, std::size_t want, bool* closed = nullptr, int ms = WAIT_MS) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    while (got.size() < want && readable(fd, ms_left(end))) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Everything until the far end closes; `closed` tells whether it did.
inline std::string read_to_end(int fd, bool& closed) {
    return read_bytes(fd, SIZE_MAX, &closed);
}

// Reads from a line device, sleeping on what it asks the wait to sleep on,
// until `want` bytes came or the time is up.
inline std::string line_read(LineDevice& line, std::size_t want, int ms = WAIT_MS) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        unsigned char buf[4096];
        std::size_t n;
        while ((n = line.read(buf, sizeof buf)) > 0) got.append(reinterpret_cast<char*>(buf), n);
        if (got.size() >= want || ms_left(end) == 0) return got;
        PollRequest r = line.poll_request();
        if (r.fd < 0) return got;
        pollfd p{r.fd, r.events, 0};
        poll(&p, 1, ms_left(end));
    }
}

inline void line_send(LineDevice& line, const std::string& bytes) {
    line.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    line.flush();
}

// Whether a wait on the line would wake now: it must not while nothing has
// happened, or the program would spin.
inline bool wait_would_wake(const LineDevice& line) {
    PollRequest r = line.poll_request();
    return r.fd >= 0 && readable(r.fd, 0);
}

}  // namespace zek::tcp_test
