// build/zek on a serial device named by its path (a pseudo-terminal standing
// in for /dev/ttyUSB0): fast speeds read back through termios, the port's
// lock against a second copy and against picocom both ways, and the faults
// that end the start.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "device_pair.h"
#include "harness.h"
#include "pty_program.h"

namespace {

using e2e::DevicePair;
using e2e::Zek;

unsigned speed_of(const DevicePair& dev) {
    return e2e::device_speed(dev.view);
}

// picocom on the device, in a terminal of its own.
struct Picocom : e2e::PtyProgram {
    explicit Picocom(const std::string& device) : PtyProgram({"picocom", "-b", "9600", device}) {}
};

bool have_picocom() {
    return support::installed({"picocom"});
}

TEST(SerialPortE2E, FastRatesReadBackThroughTermios) {
    DevicePair dev;
    ASSERT_GE(dev.view, 0);
    Zek z({}, {{"ZEK_COM1", dev.path}});
    ASSERT_TRUE(z.expect("C>>"));
    struct Case {
        const char* rate;
        unsigned speed;
    };
    const Case cases[] = {{"115200", 115200},
                          {"921600", 921600},
                          {"250000", 250000},
                          {"4000000", 4000000},
                          {"150", 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        z.type(std::string("baud ") + c.rate + "; baud\r");
        ASSERT_TRUE(z.expect(std::string("Baud rate: ") + c.rate + "\r\n"));
        EXPECT_EQ(speed_of(dev), c.speed);
    }
    termios t = dev.settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B150));
    z.type("baud 4000001; baud 50; baud\r");
    ASSERT_TRUE(z.expect("Invalid command\r\n"));
    ASSERT_TRUE(z.expect("Baud rate: 150\r\n"));
    EXPECT_EQ(speed_of(dev), 150u);
    z.bye();
}

// The transfer estimate counts at the fast rate; the default pseudo-terminal
// takes the standard rates and refuses the others, as before.
TEST(SerialPortE2E, FastRateOnTheDefaultLineAndInTheEstimate) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    z.dir().write("f.bin", std::string(1280000, 'x'));
    z.type("baud 250000\r");
    ASSERT_TRUE(z.expect("Invalid command\r\n"));
    z.type("baud 115200; sn " + z.dir().file("f.bin") + "\r");
    ASSERT_TRUE(z.expect("1280000 bytes, 1 min 54.5 secs xmit time at 115200 baud"));
}

TEST(SerialPortE2E, SecondCopyRefusedOnALockedPort) {
    DevicePair dev;
    ASSERT_GE(dev.view, 0);
    Zek first({}, {{"ZEK_COM1", dev.path}});
    ASSERT_TRUE(first.expect("C>>"));
    Zek second({}, {{"ZEK_COM1", dev.path}});
    const std::string holder =
        "flock on " + dev.path + " held by process " + std::to_string(first.pid()) + " (zek)";
    const std::string message =
        "Cannot open the line " + dev.path +
        (e2e::passes_exclusive_use(dev.path)
             ? ": the port is locked by another program (" + holder + ")\r\n"
             : ": the port is in exclusive use by another program (TIOCEXCL; " + holder + ")\r\n");
    ASSERT_TRUE(second.expect(message)) << second.screen();
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.screen(), message);  // before the banner and the prompt
    first.bye();

    Zek third({}, {{"ZEK_COM1", dev.path}});  // free again
    ASSERT_TRUE(third.expect("C>>"));
}

TEST(SerialPortE2E, PicocomRefusedWhileZekHoldsThePort) {
    if (!have_picocom()) GTEST_SKIP() << "picocom is not installed (tools/install-deps --test)";
    DevicePair dev;
    ASSERT_GE(dev.view, 0);
    Zek z({}, {{"ZEK_COM1", dev.path}});
    ASSERT_TRUE(z.expect("C>>"));
    // Past TIOCEXCL picocom meets the flock; otherwise the open itself fails.
    const std::string refusal =
        e2e::passes_exclusive_use(dev.path) ? "cannot lock" : "Device or resource busy";
    Picocom p(dev.path);
    ASSERT_GT(p.pid(), 0);
    p.expect(refusal, 10);
    EXPECT_EQ(p.wait_exit(), 1) << p.all();
    EXPECT_NE(p.all().find(refusal), std::string::npos) << p.all();
}

TEST(SerialPortE2E, ZekRefusedWhilePicocomHoldsThePort) {
    if (!have_picocom()) GTEST_SKIP() << "picocom is not installed (tools/install-deps --test)";
    DevicePair dev;
    ASSERT_GE(dev.view, 0);
    Picocom p(dev.path);
    ASSERT_GT(p.pid(), 0);
    ASSERT_TRUE(p.expect("Terminal ready")) << p.all();
    Zek z({}, {{"ZEK_COM1", dev.path}});
    const std::string message = "Cannot open the line " + dev.path +
                                ": the port is locked by another program (flock on " + dev.path +
                                " held by process " + std::to_string(p.pid()) + " (picocom))\r\n";
    ASSERT_TRUE(z.expect(message)) << z.screen();
    EXPECT_EQ(z.wait_exit(), 1);
}

TEST(SerialPortE2E, StartUpFaultsEndTheStart) {
    e2e::TempDir tmp;
    tmp.write("plain", "not a port");
    struct Case {
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB0",
         "Cannot open the line /nonexistent/ttyUSB0: No such file or directory\r\n"},
        {tmp.file("plain"),
         "Cannot open the line " + tmp.file("plain") + ": not a serial port\r\n"},
        {"/dev/null@9600", "Cannot open the line /dev/null: not a serial port\r\n"},
        {"/dev/null@1234567890123",
         "Cannot open the line /dev/null: the host has no speed 1234567890123\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Zek z({}, {{"ZEK_COM1", c.line}});
        EXPECT_EQ(z.wait_exit(), 1);
        EXPECT_EQ(z.screen(), c.message);
    }
}

// The default pseudo-terminal and a refused TCP call still reach the prompt.
TEST(SerialPortE2E, RefusedTcpCallKeepsTheStart) {
    Zek z({}, {{"ZEK_COM1", "tcp:127.0.0.1:1"}});
    ASSERT_TRUE(z.expect("Cannot open the line tcp:127.0.0.1:1: "));
    ASSERT_TRUE(z.expect("C>>"));
    z.bye();
}

}  // namespace
