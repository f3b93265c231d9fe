// Reading TCP line addresses and making their sockets. Every socket is
// non-blocking and closed on exec, so a DOS program run from the shell does
// not inherit the call.
#include "platform/tcp_line_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_wait.h"
#include "platform/signals.h"

namespace zek {
namespace {

constexpr int LISTEN_BACKLOG = 4;      // callers the system holds until we look
constexpr std::size_t HOST_MAX = 255;  // longest host name a line may give
constexpr std::size_t PORT_DIGITS_MAX = 5;

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Takes a ",raw", ",telnet" or (`rfc2217` not null) ",rfc2217" suffix off `text`.
bool take_suffix(std::string& text, bool& telnet, bool& named, bool* rfc2217, std::string& error) {
    // Everything after the first comma is one option, so "host:23,raw,telnet" is refused for the
    // unknown option "raw,telnet". Text without a comma keeps the caller's defaults.
    std::size_t comma = text.find(',');
    if (comma == std::string::npos) return true;
    // TcpLine::dial reads this flag: unless a suffix was written, the call starts in detect mode
    // whatever `telnet` says.
    named = true;
    std::string suffix = text.substr(comma + 1);
    text.erase(comma);
    if (suffix == "raw") {
        telnet = false;
    } else if (suffix == "telnet") {
        telnet = true;
    } else if (suffix == "rfc2217" && rfc2217) {
        telnet = *rfc2217 = true;
    } else {
        error = "unknown option \"" + suffix +
                (rfc2217 ? "\" (raw, telnet or rfc2217)" : "\" (raw or telnet)");
        return false;
    }
    return true;
}

// Splits "HOST:PORT", "[V6]:PORT" or "PORT" into its parts.
bool split_host_port(const std::string& text, const char* default_host, std::string& host,
                     std::string& port) {
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        // The bound is tested before text[close + 1] is read, so "[::1]" with nothing after the
        // bracket fails here.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        // For "[::1]:23" the bracket closes at index 4: the host is the 3 characters from index 1,
        // "::1", and the port starts at index 6, "23".
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        return !host.empty();
    }
    // The last colon splits, so a bare "::1:23" gives host "::1" and port "23".
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (!default_host) return false;
        host = default_host;
        // The whole text is taken as the port unchecked; parse_line_address refuses it later if it
        // is empty or not a number.
        port = text;
        return true;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    return !host.empty();
}

// The caller owns the returned list and must release it with freeaddrinfo; on nullptr there is
// nothing to release and `error` is set.
addrinfo* resolve(const LineAddress& address, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    int rc = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM only says that the cause is in errno; the other codes have their own texts.
        error = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
        return nullptr;
    }
    return found;
}

// Waits for a non-blocking connect to finish; 0 or the errno it failed with.
// The wait is a host sleep, so SIGTERM or SIGHUP ends the program during it.
int finish_connect(int fd, int timeout_ms) {
    pollfd p{fd, POLLOUT, 0};
    // The deadline is a fixed point in microseconds (10000 ms becomes 10000000), so waking early
    // and sleeping again does not lengthen the wait.
    Micros deadline = monotonic_now() + Micros(timeout_ms) * 1000;
    while (sleep_on(&p, 1, deadline, true) == 0) {
        // A signal while the program is already ending only ends the wait.
        if (signals_take_termination()) return EINTR;
        if (monotonic_now() >= deadline) return ETIMEDOUT;
    }
    // A writable socket only shows that the connect has ended, not that it succeeded. SO_ERROR
    // gives the outcome, 0 when connected.
    int failure = 0;
    socklen_t len = sizeof failure;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &len) != 0) return errno;
    return failure;
}

// Gives a connected socket that the caller owns, or -1 with `failure` set to a nonzero errno.
int connect_one(const addrinfo* ai, int timeout_ms, int& failure) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        failure = errno;
        return -1;
    }
    // `failure` may still hold the errno of the address tried before. Without this reset, a
    // connect that succeeds at once would be taken as failed and closed.
    failure = 0;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect that is under way; any other
        // errno is final.
        failure = errno == EINPROGRESS ? finish_connect(fd, timeout_ms) : errno;
    }
    if (failure != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listen_one(const addrinfo* ai, int& failure) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        failure = errno;
        return -1;
    }
    int on = 1;
    // Must come before bind to have effect: it lets the port be bound again while connections of
    // an earlier listener linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        // errno is saved before close, which may overwrite it.
        failure = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// `out` is reset first and then filled step by step, so after a false return it may hold parts of
// the refused text.
bool parse_line_address(const std::string& text, const char* default_host, bool any_port,
                        LineAddress& out, std::string& error) {
    std::string rest = text;
    out = LineAddress{};
    if (!take_suffix(rest, out.telnet, out.named, default_host ? nullptr : &out.rfc2217, error))
        return false;
    if (!split_host_port(rest, default_host, out.host, out.port)) {
        error = default_host ? "expected [ADDRESS:]PORT" : "expected HOST:PORT";
        return false;
    }
    if (out.host.size() > HOST_MAX) {
        error = "the host name is too long";
        return false;
    }
    // These checks keep std::stoul from throwing: it gets one to five digits, at most 99999, and
    // the range is tested on the number.
    if (!all_digits(out.port) || out.port.size() > PORT_DIGITS_MAX) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    unsigned long port = std::stoul(out.port);
    if (port > 65535 || (port == 0 && !any_port)) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    // Written back without leading zeros: "00023" becomes "23".
    out.port = std::to_string(port);
    return true;
}

int connect_line(const LineAddress& address, int timeout_ms, std::string& error) {
    addrinfo* found = resolve(address, false, error);
    if (!found) return -1;
    int fd = -1, failure = 0;
    // Addresses are tried in the resolver's order until one connects. When none does, `error`
    // tells the failure of the last one tried.
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next)
        fd = connect_one(ai, timeout_ms, failure);
    freeaddrinfo(found);
    if (fd < 0) error = std::strerror(failure);
    return fd;
}

int listen_line_socket(const LineAddress& address, std::string& bound, std::string& error) {
    addrinfo* found = resolve(address, true, error);
    if (!found) return -1;
    int fd = -1, failure = 0;
    // Only the first address that can be bound is listened on, even when the name resolves to
    // several.
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = listen_one(ai, failure);
    freeaddrinfo(found);
    if (fd < 0) {
        error = std::strerror(failure);
        return -1;
    }
    // Asked of the socket rather than copied from `address`, so that port 0 shows as the port the
    // system chose.
    bound = socket_name(fd);
    return fd;
}

namespace {

std::string address_text(const sockaddr_storage& sa) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (sa.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&sa);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(a->sin6_port));
    }
    // Any family but AF_INET6 is read as IPv4 here, which is why peer_name sorts out other
    // families first.
    auto* a = reinterpret_cast<const sockaddr_in*>(&sa);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
}

}  // namespace

std::string socket_name(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "?";
    return address_text(sa);
}

std::string peer_name(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "";
    if (sa.ss_family != AF_INET && sa.ss_family != AF_INET6) return "";
    return address_text(sa);
}

namespace {

bool loopback_address(const sockaddr_storage& sa) {
    if (sa.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&sa);
        return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
    }
    if (sa.ss_family != AF_INET6) return false;
    const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
}

}  // namespace

bool bound_to_loopback(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    return loopback_address(sa);
}

// Not the plain opposite of a loopback test: a far end whose address cannot be read also gives
// false.
bool peer_from_network(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    if (sa.ss_family != AF_INET && sa.ss_family != AF_INET6) return false;
    return !loopback_address(sa);
}

}  // namespace zek
