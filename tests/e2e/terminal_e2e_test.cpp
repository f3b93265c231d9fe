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
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "harness.h"

namespace {

using e2e::Zek;

const std::string STOP_TWICE = "\x1f\x1f";
const std::string BANNER = "  -  Terminal Mode. Press ^_ to Quit\r\n\r\n\a";

using e2e::all_bytes;

// CPU seconds the process has used so far.
double cpu_seconds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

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
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    std::string file = z.dir().file("session.cap");
    z.type("cap open " + file + "; cap on; term\r");
    ASSERT_TRUE(z.expect("Capture ON\r\n" + BANNER));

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

    z.type(STOP_TWICE);
    ASSERT_TRUE(z.expect("C>>"));
    z.type("cap close\r");
    ASSERT_TRUE(z.expect("Save Capture buffer first Y/N ? "));
    z.type("y");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(z.dir().read("session.cap"), data);
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
    close(far);
}

TEST(TerminalE2E, XonModeHoldsBackAFastFarEndWithoutLoss) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    std::string file = z.dir().file("xon.cap");
    z.type("cap xon; cap open " + file + "; cap on; term\r");
    ASSERT_TRUE(z.expect(BANNER));

    const std::string data = all_bytes(100000) + "\r\nEND-OF-DATA";
    std::atomic<int> xoffs{0};
    std::thread writer([&] { send_honouring_xoff(far, data, xoffs); });
    ASSERT_TRUE(z.expect("\r\nEND-OF-DATA", 60));
    writer.join();
    EXPECT_GE(xoffs.load(), 2);  // stopped, released and stopped again

    z.type(STOP_TWICE);
    ASSERT_TRUE(z.expect("C>>"));
    z.type("cap close\r");
    ASSERT_TRUE(z.expect("Save Capture buffer first Y/N ? "));
    z.type("y");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(z.screen().find("ERROR"), std::string::npos);
    EXPECT_EQ(z.dir().read("xon.cap"), data);
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
    close(far);
}

TEST(TerminalE2E, FarEndGoingAwayLeavesTerminalModeIdle) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type("term\r");
    ASSERT_TRUE(z.expect(BANNER));
    e2e::write_all(far, "goodbye\r\n");
    ASSERT_TRUE(z.expect("goodbye\r\n"));
    close(far);
    usleep(200000);
    double before = cpu_seconds(z.pid());
    usleep(1000000);
    double used = cpu_seconds(z.pid()) - before;
    EXPECT_LT(used, 0.2);  // a loop that spun would use the whole second
    EXPECT_TRUE(z.running());
    z.type("x" + STOP_TWICE);
    ASSERT_TRUE(z.expect("C>>"));
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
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
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
    close(far);
}

}  // namespace
