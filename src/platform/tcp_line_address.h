// Where a TCP line reaches or waits for its calls: the HOST:PORT text of
// ZEK_COM1 read into its parts, and the sockets made from it.
#pragma once

#include <string>

namespace zek {

struct LineAddress {
    std::string host;      // a name or a numeric address (IPv6 without brackets)
    std::string port;      // decimal digits
    bool telnet = true;    // the telnet protocol; false with the ",raw" suffix
    bool named = false;    // ",raw" or ",telnet" was written
    bool rfc2217 = false;  // ",rfc2217": telnet with COM-PORT-OPTION, a port on a console server
};

// Reads "HOST:PORT" (or "PORT" alone when `default_host` is given) with an
// optional ",raw", ",telnet" or ",rfc2217" suffix (rfc2217 only where
// `default_host` is null: a call we place). A numeric IPv6 address may stand in
// brackets ("[::1]:23") or bare before the last colon. Port 0 is accepted
// only when `any_port` (a listening socket then gets a free port). False
// with `error` set when the text does not read as an address.
bool parse_line_address(const std::string& text, const char* default_host, bool any_port,
                        LineAddress& out, std::string& error);

// Connects to the address, giving up after `timeout_ms`. Returns a
// non-blocking socket, or -1 with `error` set.
int connect_line(const LineAddress& address, int timeout_ms, std::string& error);

// Opens a non-blocking listening socket on the address. `bound` gets the
// address and port as the system bound them ("127.0.0.1:2323"). Returns -1
// with `error` set on failure.
int listen_line_socket(const LineAddress& address, std::string& bound, std::string& error);

// The socket's own address as "ADDR:PORT" ("[ADDR]:PORT" for IPv6).
std::string socket_name(int fd);
// The far end's address of a connected socket, written the same way; "" if unknown.
std::string peer_name(int fd);
// Whether a socket is bound to a loopback address (127.0.0.0/8, ::1, or
// 127.x.y.z as an IPv6-mapped address). An unknown address is not loopback.
bool bound_to_loopback(int fd);
// Whether the far end of a connected socket is on the network: an IPv4 or
// IPv6 address other than loopback. A local socket or a pipe is not.
bool peer_from_network(int fd);

}  // namespace zek
