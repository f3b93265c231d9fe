// A call's socket. It is non-blocking: reads never wait, and a flush sleeps
// in poll() while the far end is slow to take our bytes.
#include "platform/tcp_line_call.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/line_wait.h"

namespace zek {
namespace {

constexpr int READ_TURNS = 8;    // socket reads that may give only commands before read() returns
constexpr int DRAIN_TURNS = 64;  // reads of what the far end left, before an orderly close

// Reads and forgets what the far end sent and we did not take, so that
// closing the socket does not reset the connection under our last bytes.
void drain(int fd) {
    unsigned char junk[4096];
    for (int turn = 0; turn < DRAIN_TURNS; ++turn) {
        if (recv(fd, junk, sizeof junk, MSG_DONTWAIT) <= 0) return;
    }
}

// What the far end sent is acknowledged now, not up to 40 ms later: a far
// end that holds its next small write until our acknowledgement (Nagle's
// rule) would otherwise stall each exchange of short protocol replies. The
// kernel leaves this mode on its own, so it is asked for after each read.
void acknowledge_at_once(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

int unacknowledged(int fd) {
    int queued = 0;
    if (ioctl(fd, SIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

TcpCall::~TcpCall() {
    hang_up(true);
}

void TcpCall::begin(int fd, CallProtocol protocol, TelnetSide side, TelnetOption* option) {
    hang_up(false);
    out_used_ = 0;  // bytes written while no call was up never greet the new one
    wire_.clear();
    first_.clear();
    hurried_ = false;
    sending_shut_ = false;
    fd_ = fd;
    side_ = side;
    option_ = option;
    // Typed keys and protocol replies go out at once rather than in batches,
    // on calls placed and answered alike.
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ++serial_;
    detecting_ = protocol == CallProtocol::detect;
    if (protocol == CallProtocol::telnet) speak_telnet();
}

void TcpCall::speak_telnet() {
    telnet_ = std::make_unique<TelnetCodec>(side_, option_);
    telnet_->set_terminal(terminal(), wire_);
    telnet_->start(wire_);
    send_wire(false);
}

// The first bytes of a call that named no protocol: a telnet command (IAC
// and DO, DONT, WILL, WONT or SB) makes it a telnet call, anything else a
// raw one, for the rest of the call. A lone IAC waits for the next byte.
std::size_t TcpCall::take_first(const unsigned char* raw, std::size_t size, unsigned char* buf,
                                std::size_t max) {
    first_.append(reinterpret_cast<const char*>(raw), size);
    auto b0 = static_cast<unsigned char>(first_[0]);
    if (b0 == TELNET_IAC_BYTE && first_.size() < 2) return 0;
    detecting_ = false;
    std::string bytes;
    bytes.swap(first_);
    auto b1 = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
    bool telnet = b0 == TELNET_IAC_BYTE && is_negotiation_byte(b1);
    line_tell(telnet ? "\nLine: the far end speaks telnet; so does the call\n"
                     : "\nLine: the far end speaks no telnet; the call is raw\n");
    if (telnet) speak_telnet();
    return take(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), buf, max);
}

// Received bytes as data: through telnet, or as they are.
std::size_t TcpCall::take(const unsigned char* raw, std::size_t size, unsigned char* buf,
                          std::size_t max) {
    if (!telnet_) {
        std::memcpy(buf, raw, size);
        return size;
    }
    std::size_t got = telnet_->receive(raw, size, buf, max, wire_);
    if (telnet_->broken()) hang_up(false);
    return got;
}

// A raw call's bytes are data as they are: read straight into `buf`.
std::size_t TcpCall::read(unsigned char* buf, std::size_t max) {
    std::size_t got = 0;
    for (int turn = 0; fd_ >= 0 && !sending_shut_ && got == 0 && max > 0 && turn < READ_TURNS;
         ++turn) {
        unsigned char held[16384];
        bool plain = !telnet_ && !detecting_;
        unsigned char* raw = plain ? buf : held;
        // Room for a held first byte too: the data never outgrows `max`.
        std::size_t room = plain ? max : std::min(max, sizeof held) - (first_.empty() ? 0 : 1);
        if (room == 0) break;
        ssize_t n = recv(fd_, raw, room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // A lone first byte held to see what follows was data after all.
            got = first_.size();
            std::memcpy(buf, first_.data(), got);
            first_.clear();
            // Reset or closed with nothing more for it, the call is over.
            // Closed while output for it is held, it may only have shut its
            // sending side: far_end_there ends the call once that is out.
            if (n == 0 && (out_used_ > 0 || !wire_.empty()))
                sending_shut_ = true;
            else
                hang_up(false);
            break;
        }
        acknowledge_at_once(fd_);
        std::size_t size = static_cast<std::size_t>(n);
        if (plain) {
            got = size;
            break;
        }
        got = detecting_ ? take_first(raw, size, buf, max) : take(raw, size, buf, max);
        if (!telnet_ && !detecting_) break;
    }
    if (fd_ >= 0 && !wire_.empty()) send_wire(false);
    return got;
}

void TcpCall::write(const unsigned char* data, std::size_t size) {
    while (size > 0) {
        if (out_used_ == sizeof out_) flush();
        std::size_t take = std::min(size, sizeof out_ - out_used_);
        std::memcpy(out_ + out_used_, data, take);
        out_used_ += take;
        data += take;
        size -= take;
    }
}

void TcpCall::flush() {
    if (fd_ < 0) {
        out_used_ = 0;
        return;
    }
    encode_held();
    if (!wire_.empty()) send_wire(true);
}

void TcpCall::encode_held() {
    if (out_used_ == 0) return;
    if (telnet_)
        telnet_->send(out_, out_used_, wire_);
    else
        wire_.append(reinterpret_cast<const char*>(out_), out_used_);
    out_used_ = 0;
}

bool TcpCall::send_break() {
    if (fd_ < 0 || !telnet_) return false;
    flush();
    if (fd_ < 0) return false;
    telnet_->send_break(wire_);
    send_wire(true);
    return fd_ >= 0;
}

TelnetTerminal TcpCall::terminal() const {
    TelnetTerminal t = terminal_;
    if (!size_set_) {
        t.columns = screen().columns();
        t.rows = screen().rows();
    }
    return t;
}

void TcpCall::set_window_size(int columns, int rows) {
    terminal_.columns = columns;
    terminal_.rows = rows;
    size_set_ = true;
    tell_terminal();
}

void TcpCall::set_speed(unsigned rate) {
    terminal_.speed = rate;
    tell_terminal();
}

void TcpCall::tell_terminal() {
    if (fd_ < 0 || !telnet_) return;
    telnet_->set_terminal(terminal(), wire_);
    send_wire(false);
}

// What was written goes first: a request about the port follows the data
// sent before it.
bool TcpCall::subnegotiate(unsigned char option, const std::string& payload) {
    if (fd_ < 0 || !telnet_) return false;
    flush();
    if (fd_ < 0) return false;
    telnet_->subnegotiate(option, payload, wire_);
    send_wire(false);
    return fd_ >= 0;
}

void TcpCall::offer_echo(bool on) {
    if (fd_ < 0 || !telnet_) return;
    telnet_->offer_echo(on, wire_);
    send_wire(false);
}

// Sends the wire bytes. Without `wait` it takes what the socket takes now and
// keeps the rest for the next flush, within WIRE_LIMIT. With it, a far end
// that takes nothing for STALL_LIMIT_S, or not all by the deadline, is let go.
void TcpCall::send_wire(bool wait, Micros deadline) {
    if (wait) line_check_termination();
    Micros stall_end = line_deadline(Micros(STALL_LIMIT_S) * 1000000);
    while (fd_ >= 0 && !wire_.empty()) {
        ssize_t n = send(fd_, wire_.data(), wire_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            // Taken at once, so that a program ended meanwhile sends only the rest.
            wire_.erase(0, static_cast<std::size_t>(n));
            hurried_ = false;
            stall_end = line_deadline(Micros(STALL_LIMIT_S) * 1000000);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            hang_up(false);
            return;
        }
        if (!wait || hurried_) break;
        LineReady ready = line_wait_writable(fd_, std::min(stall_end, deadline));
        if (ready == LineReady::keys) {
            // The host needs the program: no more waits for this far end
            // until it takes bytes again.
            hurried_ = true;
            break;
        }
        if (ready != LineReady::writable) {
            hang_up(false);
            return;
        }
    }
    if (fd_ >= 0 && wire_.size() > WIRE_LIMIT) hang_up(false);
}

void TcpCall::deliver(Micros deadline) {
    if (fd_ < 0) return;
    encode_held();
    if (!wire_.empty()) send_wire(true, deadline);
    // The host's keys said not to wait for this far end: its last words go
    // as far as the socket takes them, and no further wait is made for it.
    while (fd_ >= 0 && !hurried_ && unacknowledged(fd_) > 0) {
        if (!line_wait_look(deadline)) {
            hang_up(false);
            return;
        }
    }
}

bool TcpCall::far_end_there() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return !sending_shut_ || out_used_ > 0 || !wire_.empty();
    if (p.revents & (POLLERR | POLLNVAL)) {
        hang_up(false);
        return false;
    }
    if (!(p.revents & (POLLRDHUP | POLLHUP))) return true;
    unsigned char next;
    if (recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return true;  // its last bytes come first
    // A far end that only shut its sending side (a command piped to the
    // port) still reads: what is being written to it goes out first, and
    // the call ends once all of it has been handed over.
    if (!(p.revents & POLLHUP) && (out_used_ > 0 || !wire_.empty())) return true;
    hang_up(!(p.revents & POLLHUP));
    return false;
}

void TcpCall::hang_up(bool politely) {
    if (fd_ < 0) return;
    if (politely) {
        deliver(line_deadline(LAST_WORDS_US));
        if (fd_ < 0) return;
        shutdown(fd_, SHUT_WR);
        drain(fd_);
    }
    ::close(fd_);
    fd_ = -1;
    telnet_.reset();
    detecting_ = false;
    first_.clear();
    wire_.clear();
    out_used_ = 0;
}

}  // namespace zek
