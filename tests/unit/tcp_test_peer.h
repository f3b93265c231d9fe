// The far end of a TCP line in a unit test: a server for the line to call,
// or a caller for the line to answer, on real loopback sockets
// (support/sockets.h), and reads and writes through the line device under
// test. Every wait has a generous bound, so a fault fails the test instead
// of hanging it.
#pragma once

#include <poll.h>

#include <chrono>
#include <string>

#include "platform/platform.h"
#include "support/sockets.h"

namespace zek::tcp_test {

constexpr int WAIT_MS = 5000;

using Clock = std::chrono::steady_clock;
using support::ms_left;
using support::readable;
using support::send_all;

inline int port_of(int fd) {
    return support::tcp_port_of(fd);
}
inline int serve_on(int& port) {
    return support::tcp_serve(port);
}
inline int accept_one(int server) {
    return support::tcp_accept(server, WAIT_MS);
}
inline int dial(int port) {
    return support::tcp_dial(port);
}

// Reads until `want` bytes have come (or the far end closed, or the time is
// up); `closed` tells which.
inline std::string read_bytes(int fd, std::size_t want, bool* closed = nullptr, int ms = WAIT_MS) {
    return support::read_bytes(fd, want, closed, ms);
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
