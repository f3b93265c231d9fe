// TCP on loopback for the tests: a listening socket on a port the kernel
// picks, a caller that dials it, and bounded reads. Every wait has a bound,
// so a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

// The default bound of a wait for a socket, in milliseconds.
constexpr int SOCKET_WAIT_MS = 20000;

// The local port of a bound socket.
int tcp_port_of(int fd);

// A listening socket on 127.0.0.1; `port` gets its port (a free one when 0).
// -1 when it cannot be had.
int tcp_serve(int& port);

// The next call on `server`, or -1 when none came within `ms`.
int tcp_accept(int server, int ms = SOCKET_WAIT_MS);

// A caller on 127.0.0.1:`port`, connected when this returns (loopback
// completes at once); -1 when refused. With `receive_buffer`, the socket
// takes no more than that before it reads: a caller who stops reading soon
// stops the far end's bytes.
int tcp_dial(int port, int receive_buffer = 0);

// The milliseconds from now to `end`; 0 once it has passed.
int ms_left(std::chrono::steady_clock::time_point end);

// Whether `fd` has something to read (or its end) within `ms`.
bool readable(int fd, int ms);

// Sends all of `bytes`; stops quietly when the far end is gone.
void send_all(int fd, const std::string& bytes);

// Reads until `want` bytes have come (or the far end closed, or `ms` is up);
// `closed` tells which.
std::string read_bytes(int fd, std::size_t want, bool* closed = nullptr, int ms = SOCKET_WAIT_MS);

}  // namespace support
