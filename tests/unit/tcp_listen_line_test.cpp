// The line that answers calls over TCP, with callers on loopback and the
// ring timed on the virtual clock: ringing, answering, a caller who leaves,
// one call at a time, DTR hanging up, waits that never spin, and IPv6.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/listen_line.h"
#include "platform/tcp_line.h"
#include "tcp_test_peer.h"

namespace zek {
namespace {

using namespace tcp_test;

constexpr unsigned IDLE = LINE_CTS | LINE_DSR;

class ListenLineTest : public ZekTest {
  protected:
    void SetUp() override { open_line(false); }
    void TearDown() override {
        for (int fd : callers)
            if (fd >= 0) ::close(fd);
    }
    void open_line(bool telnet) {
        std::string where, error;
        ASSERT_TRUE(line.open({"127.0.0.1", "0", telnet}, where, error)) << error;
        ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u);
        port = std::stoi(where.substr(10));
    }
    int caller() {
        int fd = dial(port);
        callers.push_back(fd);
        return fd;
    }
    void hang_up(int& fd) {
        ::close(fd);
        for (int& c : callers)
            if (c == fd) c = -1;
        fd = -1;
    }
    void ring_out() { fake.clock.advance(ListenLine::RING_US); }
    // A caller who has rung out with DTR on: the call is up.
    int answered() {
        line.set_dtr(true);
        int fd = caller();
        EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
        ring_out();
        EXPECT_EQ(line.modem_status(), IDLE | LINE_DCD);
        return fd;
    }
    ListenLine line;
    int port = 0;
    std::vector<int> callers;
};

TEST_F(ListenLineTest, ARingThatEndsWithDtrOnIsAnswered) {
    line.set_dtr(true);
    EXPECT_EQ(line.modem_status(), IDLE);
    EXPECT_FALSE(wait_would_wake(line));
    int far = caller();
    EXPECT_TRUE(
        readable(line.poll_request().fd, WAIT_MS));  // a wait on the line wakes for the caller
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
    EXPECT_EQ(line.next_change(), fake.clock.now() + ListenLine::RING_US);
    EXPECT_FALSE(wait_would_wake(line));  // the ring runs out on the clock, not by waking the wait

    fake.clock.advance(ListenLine::RING_US - 1);
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
    fake.clock.advance(1);
    EXPECT_EQ(line.modem_status(), IDLE | LINE_DCD);
    EXPECT_EQ(line.next_change(), WAIT_FOREVER);

    send_all(far, "hello");
    EXPECT_EQ(line_read(line, 5), "hello");
    line_send(line, "welcome");
    EXPECT_EQ(read_bytes(far, 7), "welcome");
}

TEST_F(ListenLineTest, ACallerWhoLeavesWhileItRingsGivesARingWithoutCarrier) {
    line.set_dtr(true);
    int far = caller();
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
    hang_up(far);
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);  // the ring runs its length
    ring_out();
    EXPECT_EQ(line.modem_status(), IDLE);
    EXPECT_FALSE(wait_would_wake(line));

    caller();  // the line still takes the next call
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
}

TEST_F(ListenLineTest, ARingThatEndsWithDtrOffLetsTheCallerGo) {
    line.set_dtr(true);
    int far = caller();
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
    line.set_dtr(false);
    ring_out();
    EXPECT_EQ(line.modem_status(), IDLE);
    bool closed = false;
    read_to_end(far, closed);
    EXPECT_TRUE(closed);
}

// With DTR off and no call, callers wait unheard in the system's queue; the
// wait is not woken for them, and the first look with DTR on makes one ring.
TEST_F(ListenLineTest, CallersWaitWhileDtrIsOff) {
    caller();
    EXPECT_EQ(line.modem_status(), IDLE);
    EXPECT_FALSE(wait_would_wake(line));
    line.set_dtr(true);
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
}

TEST_F(ListenLineTest, ASecondCallerIsTurnedAwayAtOnce) {
    int first = answered();
    int second = caller();
    EXPECT_TRUE(readable(line.poll_request().fd, WAIT_MS));  // the wait wakes for them
    EXPECT_EQ(line_read(line, 1, 0), "");
    bool closed = false;
    EXPECT_EQ(read_to_end(second, closed), ListenLine::BUSY_TEXT);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(wait_would_wake(line));

    EXPECT_EQ(line.modem_status(), IDLE | LINE_DCD);
    send_all(first, "still here");
    EXPECT_EQ(line_read(line, 10), "still here");
}

// A wait for a key still sleeps on the listening socket while a call is up,
// and the line's own work then turns the second caller away.
TEST_F(ListenLineTest, AWaitForAKeyStillTurnsASecondCallerAway) {
    EXPECT_EQ(line.idle_request().fd, -1);  // no call: callers wait in the queue
    int first = answered();
    PollRequest r = line.idle_request();
    ASSERT_GE(r.fd, 0);
    EXPECT_FALSE(readable(r.fd, 0));
    int second = caller();
    EXPECT_TRUE(readable(r.fd, WAIT_MS));
    line.idle_work();
    EXPECT_FALSE(readable(r.fd, 0));
    bool closed = false;
    EXPECT_EQ(read_to_end(second, closed), ListenLine::BUSY_TEXT);
    EXPECT_TRUE(closed);
    send_all(first, "ok");
    EXPECT_EQ(line_read(line, 2), "ok");
}

TEST_F(ListenLineTest, ACallerWhileAnotherRingsIsTurnedAway) {
    line.set_dtr(true);
    int first = caller();
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
    int second = caller();
    EXPECT_TRUE(readable(line.poll_request().fd, WAIT_MS));
    EXPECT_EQ(line.modem_status(), IDLE | LINE_RI);
    bool closed = false;
    EXPECT_EQ(read_to_end(second, closed), ListenLine::BUSY_TEXT);
    ring_out();
    EXPECT_EQ(line.modem_status(), IDLE | LINE_DCD);
    send_all(first, "me");
    EXPECT_EQ(line_read(line, 2), "me");
}

TEST_F(ListenLineTest, DroppingDtrHangsUpAndTheListeningSocketStaysOpen) {
    int far = answered();
    line.write(reinterpret_cast<const unsigned char*>("goodbye"), 7);
    line.set_dtr(false);
    bool closed = false;
    EXPECT_EQ(read_to_end(far, closed), "goodbye");
    EXPECT_TRUE(closed);
    EXPECT_EQ(line.modem_status(), IDLE);

    answered();  // the next caller rings and is answered
}

TEST_F(ListenLineTest, TheCallerClosingIsCarrierLossWithNothingLost) {
    int far = answered();
    send_all(far, "last words");
    hang_up(far);
    EXPECT_EQ(line_read(line, 10), "last words");
    line_read(line, 1, 200);
    EXPECT_FALSE(wait_would_wake(line));  // reading the close ended the call
    EXPECT_EQ(line.modem_status(), IDLE);
    line_send(line, "nobody there");

    answered();
}

// A telnet caller gets our offers; its commands never show as data; with
// binary agreed our 255 goes doubled and its line ends come as they are.
TEST_F(ListenLineTest, TelnetCallerGetsOffersAndItsCommandsStayOut) {
    ListenLine telnet_line;
    std::string where, error;
    ASSERT_TRUE(telnet_line.open({"127.0.0.1", "0", true}, where, error)) << error;
    telnet_line.set_dtr(true);
    int far = dial(std::stoi(where.substr(10)));
    callers.push_back(far);
    EXPECT_TRUE(telnet_line.modem_status() & LINE_RI);
    // Negotiation the caller sends during the ring waits for the answer.
    send_all(far, std::string("\xff\xfd\x00\xff\xfb\x00", 6));
    ring_out();
    EXPECT_TRUE(telnet_line.modem_status() & LINE_DCD);
    std::string offers = read_bytes(far, 15);
    EXPECT_NE(offers.find("\xff\xfb\x01"), std::string::npos);  // WILL ECHO: the host echoes
    send_all(far, std::string("dir\xff\xf6\xff\xfa\x18\x01\xff\xf0\r", 12));
    EXPECT_EQ(line_read(telnet_line, 4), "dir\r");
    line_send(telnet_line, "\xff");
    EXPECT_EQ(read_bytes(far, 2), "\xff\xff");
}

// Both kinds of line on the IPv6 loopback: one answers, the other calls it.
TEST_F(ListenLineTest, CallsAndAnswersOnTheIpv6Loopback) {
    ListenLine answering;
    std::string where, error;
    if (!answering.open({"::1", "0", false}, where, error))
        GTEST_SKIP() << "no IPv6 loopback: " << error;
    ASSERT_EQ(where.rfind("[::1]:", 0), 0u);
    std::string port = where.substr(6);
    answering.set_dtr(true);
    TcpLine calling;
    ASSERT_TRUE(calling.open({"::1", port, false}, error)) << error;
    EXPECT_TRUE(calling.modem_status() & LINE_DCD);
    EXPECT_EQ(answering.modem_status(), IDLE | LINE_RI);
    ring_out();
    EXPECT_EQ(answering.modem_status(), IDLE | LINE_DCD);
    line_send(calling, "over six");
    EXPECT_EQ(line_read(answering, 8), "over six");
    calling.set_dtr(false);
    line_read(answering, 1, 200);
    EXPECT_EQ(answering.modem_status(), IDLE);
}

}  // namespace
}  // namespace zek
