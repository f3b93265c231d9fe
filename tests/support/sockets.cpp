#include "sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

}  // namespace

int ms_left(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // A negative timeout would make poll wait without end, so a deadline already past gives 0.
    return left > 0 ? static_cast<int>(left) : 0;
}

int tcp_port_of(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

int tcp_serve(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    // Read back from the socket, because with port 0 the kernel chose the number during bind.
    port = tcp_port_of(fd);
    return fd;
}

int tcp_accept(int server, int ms) {
    if (!readable(server, ms)) return -1;
    return accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
}

int tcp_dial(int port, int receive_buffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, since the window scale is agreed while the connection is made.
    if (receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in sa = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // With MSG_NOSIGNAL a vanished far end gives an error here instead of a SIGPIPE that would
        // end the test process.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string read_bytes(int fd, std::size_t want, bool* closed, int ms) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    // The deadline covers the whole read, so a far end that trickles single bytes cannot stretch
    // it.
    while (got.size() < want && readable(fd, ms_left(end))) {
        char buf[4096];
        // Takes up to a full buffer whatever `want` is: with 8 bytes waiting and want 5, all 8 are
        // returned.
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // Set on an error as well as on an orderly close; when the time runs out it stays
            // false.
            if (closed) *closed = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace support
