// What the end-to-end tests of TCP lines share: the far end of a call
// (support/net_peer.h), the loopback sockets (support/sockets.h), and the
// program answering a call on a listening line.
#pragma once

// The system headers the tests of TCP lines use with these helpers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "support/net_peer.h"
#include "support/sockets.h"

namespace e2e {

using support::NetPeer;
using support::tcp_accept;
using support::tcp_dial;
using support::tcp_port_of;
using support::tcp_serve;

// Bytes that a transfer must carry unchanged: every value, telnet's IAC and
// the line ends among them, in whole 128-byte blocks.
inline std::string transfer_pattern(std::size_t blocks) {
    std::string s;
    for (std::size_t i = 0; i < blocks * 128; ++i) s += static_cast<char>((i * 7 + i / 256) & 0xff);
    for (std::size_t i = 0; i + 4 < s.size(); i += 97)
        s.replace(i, 4, std::string("\r\0\xff\r", 4));
    s.back() = 'x';
    return s;
}

// The host answers: at its first prompt it gives `remote`, and the caller
// on the line `c` gets the prompt.
inline void serve_caller(Zek& z, NetPeer& c) {
    ASSERT_GE(c.fd(), 0);
    ASSERT_TRUE(z.expect("C>>"));
    z.type("remote\r");
    ASSERT_TRUE(z.expect("\r\nC=>"));
    ASSERT_TRUE(c.expect("\r\nC=>"));
}

// A start-up script that answers a call and hands the shell to the caller.
// The ring confirmation is shortened; transfers then run at the usual pace.
inline const std::string ANSWER_SCRIPT = "set pause 10\nlisten\nset pause 1150\nremote\n";

// The port the program on a listening line announces at `address`; -1 when
// it announces none.
inline int listening_port(Zek& z, const std::string& address = "127.0.0.1") {
    if (!z.expect("Line: listening on " + address + ":")) return -1;
    std::size_t at = z.screen().size() - z.unread().size();
    if (!z.expect(" (")) return -1;  // the whole port has come
    return std::stoi(z.screen().substr(at));
}

// Waits for the program on a listening line to announce its port and start
// listening; the port, or -1.
inline int start_host(Zek& z, const std::string& address = "127.0.0.1") {
    int port = listening_port(z, address);
    if (port < 0 || !z.expect("Waiting for call -      0")) return -1;
    return port;
}

}  // namespace e2e
