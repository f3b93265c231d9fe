// Answering calls over TCP. The line looks for callers, ends rings and
// notices callers who left whenever the program touches it (a read, a look
// at the modem lines, DTR). A wait on the line sleeps on one epoll
// descriptor that holds the listening socket and the call's socket, and
// next_change() wakes it when a ring ends.
//
// While DTR is off and no call is up, callers are left waiting in the
// system's queue, as a modem that is not ready lets the phone ring unheard;
// the first look with DTR on makes the first of them ring.
#include "platform/listen_line.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line_wait.h"

namespace zek {
namespace {

// Whether a caller who is ringing is still there: one who has closed, or
// only shut their sending side, has hung up.
bool caller_there(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return true;
    return !(p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

// Reads and forgets what a caller sent; true when they have closed.
bool forget_input(int fd) {
    unsigned char junk[1024];
    for (;;) {
        ssize_t n = recv(fd, junk, sizeof junk, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
}

void watch_fd(int epoll_fd, int fd, bool on) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_fd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
}

}  // namespace

// Tells a caller the line is busy and lets them go. The socket stays open
// until the caller has the text (or FAREWELL_US passes), reading what they
// send meanwhile, so that the close does not reset the connection under it.
void ListenLine::turn_away(int fd) {
    forget_input(fd);
    const char* text = BUSY_TEXT;
    if (send(fd, text, std::strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // Nothing more can be done for a caller whose socket takes nothing.
    }
    shutdown(fd, SHUT_WR);
    if (farewells_.size() >= FAREWELLS_MAX) {
        ::close(farewells_.front().fd);
        farewells_.erase(farewells_.begin());
    }
    farewells_.push_back({fd, line_deadline(FAREWELL_US)});
}

// Closes the turned-away callers who have their text, or whose time is up.
void ListenLine::end_farewells() {
    for (std::size_t i = 0; i < farewells_.size();) {
        Farewell& f = farewells_[i];
        bool gone = forget_input(f.fd);
        if (!gone && unacknowledged(f.fd) > 0 && line_now() < f.until) {
            ++i;
            continue;
        }
        ::close(f.fd);
        farewells_.erase(farewells_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void ListenLine::deliver(Micros deadline) {
    call_.deliver(deadline);
    sync_watch();
    end_farewells();
    while (!farewells_.empty() && line_wait_look(deadline)) end_farewells();
}

ListenLine::~ListenLine() {
    call_.hang_up(true);
    for (const Farewell& f : farewells_) ::close(f.fd);
    if (ring_fd_ >= 0) ::close(ring_fd_);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool ListenLine::open(const LineAddress& address, std::string& where, std::string& error) {
    telnet_ = address.telnet;
    listen_fd_ = listen_line_socket(address, where, error);
    if (listen_fd_ < 0) return false;
    open_to_network_ = !bound_to_loopback(listen_fd_);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) {
        error = std::strerror(errno);
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    return true;
}

std::size_t ListenLine::read(unsigned char* buf, std::size_t max) {
    serve();
    std::size_t got = call_.read(buf, max);
    sync_watch();
    return got;
}

void ListenLine::flush() {
    call_.flush();
    sync_watch();
}

unsigned ListenLine::modem_status() {
    serve();
    unsigned status = LINE_CTS | LINE_DSR;
    if (ring_fd_ >= 0) status |= LINE_RI;
    if (call_.far_end_there()) status |= LINE_DCD;
    sync_watch();
    return status;
}

void ListenLine::set_dtr(bool on) {
    dtr_ = on;
    if (!on) call_.hang_up(true);
    serve();
}

std::string ListenLine::peer_address() const {
    return call_.up() ? peer_name(call_.fd()) : "";
}

PollRequest ListenLine::poll_request() const {
    if (epoll_fd_ < 0) return {};
    return {epoll_fd_, POLLIN};
}

Micros ListenLine::next_change() const {
    return ring_fd_ >= 0 ? ring_end_ : WAIT_FOREVER;
}

// While a call rings or is up, a wait for a key still wakes for a second
// caller, who is turned away then and there. With no call, callers wait in
// the queue for the line to be looked at.
PollRequest ListenLine::idle_request() const {
    if (listen_fd_ < 0 || (ring_fd_ < 0 && !call_.up())) return {};
    return {listen_fd_, POLLIN};
}

void ListenLine::idle_work() {
    if (!farewells_.empty()) end_farewells();
    if (ring_fd_ >= 0 || call_.up()) take_callers();
}

// The line's own work: the end of a ring, then callers who are waiting.
void ListenLine::serve() {
    if (listen_fd_ < 0) return;
    if (call_.up()) {
        Micros now = line_now();
        if (now < next_busy_look_) return;
        next_busy_look_ = now + BUSY_LOOK_US;
    }
    if (!farewells_.empty()) end_farewells();
    if (ring_fd_ >= 0 && clock().now() >= ring_end_) end_ring();
    take_callers();
    sync_watch();
}

// A ring is answered if DTR is on when it ends and the caller is still
// there; otherwise the caller is let go.
void ListenLine::end_ring() {
    int fd = ring_fd_;
    ring_fd_ = -1;
    if (dtr_ && caller_there(fd)) {
        call_.begin(fd, telnet_ ? CallProtocol::telnet : CallProtocol::raw, TELNET_ANSWERER);
    } else {
        ::close(fd);
    }
}

void ListenLine::take_callers() {
    for (int n = 0; n < CALLERS_PER_LOOK; ++n) {
        bool busy = ring_fd_ >= 0 || call_.up();
        if (!busy && !dtr_) return;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (busy) {
            turn_away(fd);
            continue;
        }
        ring_fd_ = fd;
        ring_end_ = clock().now() + RING_US;
    }
}

// The epoll set: the listening socket while callers are taken (DTR on, or a
// call to defend), and the socket of the call that is up.
void ListenLine::sync_watch() {
    if (epoll_fd_ < 0) return;
    bool want_listen = dtr_ || ring_fd_ >= 0 || call_.up();
    if (want_listen != listen_watched_) {
        watch_fd(epoll_fd_, listen_fd_, want_listen);
        listen_watched_ = want_listen;
    }
    unsigned want_call = call_.up() ? call_.serial() : 0;
    if (want_call != watched_call_) {
        // A call that ended closed its socket, which left the set by itself.
        if (want_call != 0) watch_fd(epoll_fd_, call_.fd(), true);
        watched_call_ = want_call;
    }
}

}  // namespace zek
