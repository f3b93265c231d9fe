// Terminal mode in build/zek against a far end on its pseudo-terminal line:
// what arrives is shown and captured byte for byte, what is typed is sent,
// the XON/XOFF handshake holds a fast far end back without losing a byte,
// and a far end that goes away leaves the program idle and able to quit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "harness.h"

namespace {

using e2e::Zek;

using e2e::all_bytes;

// Sends `data` in pieces, stopping after XOFF until XON comes; counts the XOFFs.
void send_honouring_xoff(int fd, const std::string& data, std::atomic<int>& xoffs) {
    bool stopped = false;
    std::size_t done = 0;
    while (done < data.size()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, stopped ? 100 : 0) > 0) {
            char buf[64];
            ssize_t n = read(fd, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == 0x13) {
                    stopped = true;
                    ++xoffs;
                }
                if (buf[i] == 0x11) stopped = false;
            }
        }
        if (stopped) continue;
        std::size_t piece = std::min<std::size_t>(256, data.size() - done);
        e2e::write_all(fd, data.substr(done, piece));
        done += piece;
    }
}

TEST(TerminalE2E, SessionShownSentAndCapturedExactly) {
    Zek z;
    int far = z.far_end_capturing(z.dir().file("session.cap"));
    ASSERT_GE(far, 0);

    const std::string data = all_bytes(12000) + "\r\nEND-OF-DATA";
    std::thread writer([&] { e2e::write_all(far, data); });
    ASSERT_TRUE(z.expect("\r\nEND-OF-DATA", 30));
    writer.join();
    EXPECT_EQ(z.screen().find('\x1b'), std::string::npos);  // escapes shown, not obeyed
    EXPECT_NE(z.screen().find("^[\""), std::string::npos);

    z.type("ATDT 555\r");
    std::string got;
    ASSERT_TRUE(e2e::read_until(far, got, "ATDT 555\r"));
    EXPECT_EQ(got, "ATDT 555\r");
    EXPECT_EQ(z.unread().find("ATDT"), std::string::npos);  // not echoed

    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    ASSERT_NO_FATAL_FAILURE(z.close_capture_saving());
    EXPECT_EQ(z.dir().read("session.cap"), data);
    z.bye();
    close(far);
}

// cap close after a run in xon mode. Whether text is still in the buffer
// then depends on how the run ended: after a last XOFF the quiet time saves
// the buffer and empties it, and there is nothing to ask about. So the
// question is answered when it comes; either way the prompt follows.
void close_capture_after_xon_run(Zek& z) {
    z.type("cap close\r");
    ASSERT_TRUE(z.expect("cap close\r\n"));
    for (int turn = 0; turn < 200; ++turn) {
        if (z.expect("Save Capture buffer first Y/N ? ", 0.1)) {
            z.type("y");
            break;
        }
        if (z.unread().find("C>>") != std::string::npos) break;
    }
    ASSERT_TRUE(z.expect("C>>"));
}

TEST(TerminalE2E, XonModeHoldsBackAFastFarEndWithoutLoss) {
    Zek z;
    int far = z.far_end_capturing(z.dir().file("xon.cap"), "cap xon; ");
    ASSERT_GE(far, 0);

    const std::string data = all_bytes(100000) + "\r\nEND-OF-DATA";
    std::atomic<int> xoffs{0};
    std::thread writer([&] { send_honouring_xoff(far, data, xoffs); });
    ASSERT_TRUE(z.expect("\r\nEND-OF-DATA", 60));
    writer.join();
    EXPECT_GE(xoffs.load(), 2);  // stopped, released and stopped again

    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    ASSERT_NO_FATAL_FAILURE(close_capture_after_xon_run(z));
    EXPECT_EQ(z.screen().find("ERROR"), std::string::npos);
    EXPECT_EQ(z.dir().read("xon.cap"), data);
    z.bye();
    close(far);
}

TEST(TerminalE2E, FarEndGoingAwayLeavesTerminalModeIdle) {
    Zek z;
    int far = z.far_end_in_term();
    ASSERT_GE(far, 0);
    e2e::write_all(far, "goodbye\r\n");
    ASSERT_TRUE(z.expect("goodbye\r\n"));
    close(far);
    e2e::expect_idle(z);
    z.type("x");
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
}

TEST(TerminalE2E, RxwaitInAScriptWaitsForThePrompt) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type("term ATZ; if rxwait >; echo got the prompt; fi\r");
    std::string got;
    ASSERT_TRUE(e2e::read_until(far, got, "ATZ\r"));
    e2e::write_all(far, "OK\r\nlogin>");
    ASSERT_TRUE(z.expect("OK\r\nlogin>"));
    ASSERT_TRUE(z.expect("got the prompt\r\n"));
    z.bye();
    close(far);
}

}  // namespace
