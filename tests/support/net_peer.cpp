/*
 * Drives one end of a call through a single descriptor, with a small telnet layer that can be left
 * out. Incoming bytes pass through take, which answers option requests and keeps commands out of
 * the data; the data then collects in got_, where mark_ divides what was consumed from what is
 * unread, or goes to a peer program during a transfer. Both routes share the telnet state, so a
 * command split between two reads is still understood.
 */
#include "net_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "peer_program.h"

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

}  // namespace

NetPeer::NetPeer(int fd, bool telnet) : fd_(fd), telnet_(telnet) {
    struct stat st {};
    socket_ = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool NetPeer::expect(const std::string& text, double seconds) {
    auto end = after(seconds);
    while (got_.find(text, mark_) == std::string::npos) {
        // The search runs before this check, so text that came with the last read still counts
        // after the deadline or a close.
        if (Clock::now() >= end || closed_) return false;
        read_for(50);
    }
    mark_ = got_.find(text, mark_) + text.size();
    return true;
}

bool NetPeer::expect_close(double seconds) {
    auto end = after(seconds);
    while (!closed_ && Clock::now() < end) read_for(50);
    return closed_;
}

std::string NetPeer::unread(double seconds) {
    auto end = after(seconds);
    while (Clock::now() < end && !closed_) read_for(50);
    // mark_ stays where it is, so a later expect can still find this text.
    return got_.substr(mark_);
}

void NetPeer::hang_up() {
    if (fd_ >= 0) close(fd_);
    // The destructor hangs up too; -1 keeps the descriptor from being closed twice.
    fd_ = -1;
}

bool NetPeer::transfer(const std::vector<std::string>& argv, const std::string& cwd,
                       double seconds) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    pid_t pid = start_program(argv, cwd, pair[1]);
    int status = relay(pid, pair[0], after(seconds));
    // What reached the program's input after it ended is the caller's again.
    char buf[4096];
    ssize_t n;
    // Holding pair[1] open here keeps bytes the program never read. They went through take
    // already, so they join got_ directly.
    while ((n = recv(pair[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
        got_.append(buf, static_cast<std::size_t>(n));
    close(pair[0]);
    close(pair[1]);
    return status == 0;
}

std::string NetPeer::escape(const std::string& data) {
    std::string out;
    for (char c : data) {
        out += c;
        // A data byte 255 is doubled so that the far end doesn't take it for the start of a
        // command.
        if (c == '\xff') out += c;
    }
    return out;
}

void NetPeer::send_bytes(const std::string& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // On a socket, MSG_NOSIGNAL turns a closed call into an error return instead of a SIGPIPE
        // that would end the test program.
        ssize_t n = socket_ ? send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                            : write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool NetPeer::read_for(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};  // without a call (fd_ -1) poll only waits
    if (poll(&p, 1, wait_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    take(reinterpret_cast<unsigned char*>(buf), static_cast<std::size_t>(n), got_);
    return true;
}

// Relays between the call and the program on `local` until it ends; its
// status, or -1 when the time ran out or the call closed (it is then killed).
int NetPeer::relay(pid_t pid, int local, Time end) {
    while (Clock::now() < end) {
        int status = program_status(pid);
        // A negative status means the program is still running.
        if (status >= 0) return status;
        pollfd p[2] = {{fd_, POLLIN, 0}, {local, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) continue;
        char buf[4096];
        if (p[0].revents) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            std::string data;
            take(reinterpret_cast<unsigned char*>(buf), static_cast<std::size_t>(n), data);
            if (write(local, data.data(), data.size()) < 0) break;
        }
        if (p[1].revents) {
            ssize_t n = read(local, buf, sizeof buf);
            // Sending through type doubles 255 on a telnet call, so binary output arrives
            // unchanged.
            if (n > 0) type(std::string(buf, static_cast<std::size_t>(n)));
        }
    }
    kill_program(pid);
    return -1;
}

// Telnet of our own: agree to binary, suppress-go-ahead and the far end's
// echo; refuse the rest; keep commands out of the data.
void NetPeer::take(const unsigned char* p, std::size_t n, std::string& data) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b = p[i];
        if (!telnet_) {
            data += static_cast<char>(b);
            continue;
        }
        switch (state_) {
            case DATA:
                if (b == 255) {
                    state_ = IAC;
                } else if (after_cr_ && b == 0 && !him_.count(0)) {
                    // CR NUL 'a' gives CR 'a'. Once the far end sends binary (option 0), the NUL
                    // is data and is kept.
                    after_cr_ = false;
                } else {
                    after_cr_ = b == '\r';
                    data += static_cast<char>(b);
                }
                break;
            case IAC:
                state_ = DATA;
                // 255 255 stands for one data byte 255; state_ is already back at DATA.
                if (b == 255) data += '\xff';
                if (b >= 251 && b <= 254) verb_ = b, state_ = OPTION;
                if (b == 250) state_ = SB;
                break;
            case OPTION:
                answer(verb_, b);
                state_ = DATA;
                break;
            case SB:
                if (b == 255) state_ = SB_IAC;
                break;
            case SB_IAC:
                // Only 255 240 ends a subnegotiation; any other pair stays inside it.
                state_ = b == 240 ? DATA : SB;
                break;
        }
    }
}

void NetPeer::answer(unsigned char verb, unsigned char option) {
    const bool wanted = option == 0 || option == 3 || option == 1;
    // An option already on gets no reply, which keeps the two ends from answering each other
    // forever.
    if (verb == 251 && !him_.count(option)) {  // WILL
        if (wanted) him_.insert(option);
        // WILL 0 is answered with 255 253 0 (DO), and an unwanted option with 254 (DONT).
        send_bytes(std::string{'\xff', wanted ? '\xfd' : '\xfe', static_cast<char>(option)});
    } else if (verb == 253 && !us_.count(option)) {  // DO
        // Echo (1) is accepted from the far end but refused for this one.
        bool ok = option == 0 || option == 3;
        if (ok) us_.insert(option);
        send_bytes(std::string{'\xff', ok ? '\xfb' : '\xfc', static_cast<char>(option)});
    } else if (verb == 252) {
        him_.erase(option);
    } else if (verb == 254) {
        us_.erase(option);
    }
}

}  // namespace support
