/*
 * Carries bytes between a program's line and its far end on a background thread, and gives the
 * transfer tests their shared steps. A Relay starts copying as soon as it is built and borrows
 * both descriptors, so it has to stop before they are closed. TwoCopies keeps to that order: start
 * opens the lines, join builds the relay, part destroys it.
 */
#include "xmodem_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <stdexcept>

namespace e2e {

namespace {

// Writes all of the bytes; false when the other side is gone.
bool forward(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full descriptor is waited on for up to 100 ms, then the write is tried again.
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

Relay::Relay(int a, int b) : a_(a), b_(b) {
    signal(SIGPIPE, SIG_IGN);  // a peer that ends must not end the test
    // The pipe has to exist before the thread starts, since run polls its read end.
    if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { run(); });
}

Relay::~Relay() {
    stop();
    close(wake_[0]);
    close(wake_[1]);
}

void Relay::stop() {
    // A second call, such as the destructor's after an explicit stop, finds the thread already
    // joined.
    if (!thread_.joinable()) return;
    char c = 0;
    if (write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
}

void Relay::run() {
    char buf[65536];
    for (;;) {
        pollfd p[3] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0) continue;
        if (p[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int from = i == 0 ? a_ : b_, to = i == 0 ? b_ : a_;
            ssize_t n = read(from, buf, sizeof buf);
            if (n > 0) {
                // A failed write towards b ends the relay; one towards a only loses those bytes.
                if (!forward(to, buf, static_cast<std::size_t>(n)) && to == b_) return;
            } else if (n == 0 && i == 1) {
                return;  // the program closed its end
            } else if (n <= 0 && (p[i].revents & POLLHUP)) {
                // Poll reports the hangup at once every time, so without this pause the loop would
                // spin.
                usleep(10000);  // a pseudo-terminal without its other end
            }
        }
    }
}

TwoCopies::TwoCopies() : sender({}, {}, outgoing.path()), receiver({}, {}, incoming.path()) {}

TwoCopies::~TwoCopies() {
    // The relay thread still uses both lines until this returns.
    part();
    if (sender_line >= 0) close(sender_line);
    if (receiver_line >= 0) close(receiver_line);
}

void TwoCopies::start(const std::string& pause) {
    ASSERT_TRUE(start_transfers(sender, pause));
    ASSERT_TRUE(start_transfers(receiver, pause));
    sender_line = sender.open_line();
    receiver_line = receiver.open_line();
    ASSERT_GE(sender_line, 0);
    ASSERT_GE(receiver_line, 0);
}

void TwoCopies::join() {
    relay_ = std::make_unique<Relay>(sender_line, receiver_line);
}

void TwoCopies::part() {
    relay_.reset();
}

void TwoCopies::bye() {
    sender.type("bye\r");
    receiver.type("bye\r");
    EXPECT_EQ(sender.wait_exit(), 0);
    EXPECT_EQ(receiver.wait_exit(), 0);
}

std::string binary_content(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i < 256 && size >= 256 ? i : rng() & 0xFF);
    std::shuffle(s.begin(), s.end(), rng);
    return s;
}

bool start_transfers(Zek& z, const std::string& pause) {
    if (!z.expect("C>>")) return false;
    z.type(pause);
    return z.expect("C>>");
}

void start_on_line(Zek& z, int& line, const std::string& pause) {
    ASSERT_TRUE(start_transfers(z, pause));
    line = z.open_line();
    ASSERT_GE(line, 0);
}

void hang_up_and_leave(Zek& z, int line) {
    close(line);
    z.bye();
}

std::string padded(const std::string& content, char pad) {
    std::string p = content;
    // Rounds up to whole blocks: 129 bytes become 256, 128 stay 128, and empty content stays
    // empty.
    p.resize((content.size() + 127) / 128 * 128, pad);
    return p;
}

}  // namespace e2e
