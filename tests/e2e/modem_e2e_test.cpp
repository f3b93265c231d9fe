// The modem commands in build/zek: baud, mdm, test and set on the default
// pseudo-terminal line and on a serial device named by its path, listen
// waiting and given up, and a device that goes away while the program runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "device_pair.h"
#include "harness.h"

namespace {

using e2e::DevicePair;
using e2e::Zek;

TEST(ModemE2E, CommandsOnThePseudoTerminalLine) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"baud\r", "Baud rate: NOT SET\r\n"},
        {"baud 150\r", "baud 150\r\nInvalid command\r\n"},
        {"baud 2400; baud\r", "Baud rate: 2400\r\n"},
        {"mdm\r", "Modem Off line\r\nCTS = on,  DSR = on,  RI = off,  DCD = off\r\n"},
        {"if test -m DCD; echo carrier; else echo no carrier; fi\r", "\r\nno carrier\r\n"},
    }));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.dir().write("here.txt", "x");
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"mdm on; mdm\r", "Modem ON line\r\nCTS = on,  DSR = on,  RI = off,  DCD = on\r\n"},
        {"if test -m dcd; echo carrier; fi\r", "\r\ncarrier\r\n"},
        {"mdm up\r", "Invalid command\r\n"},
        {"if test -f " + z.dir().file("here.txt") + "; echo found; fi\r", "\r\nfound\r\n"},
        {"if !test -f " + z.dir().file("nothing.txt") + "; echo missing; fi\r", "\r\nmissing\r\n"},
    }));

    z.type("set\r");
    ASSERT_TRUE(
        z.expect("pause = 1150, pace = 0, stop key = ^_,  rxwait = off,  view in hex off\r\n"
                 "display = caret,  echo = off,  enter = cr,  rxcr = cr\r\n"
                 "zauto = on,  zresume = off,  zoverwrite = off\r\n"
                 "crc = auto,  block = auto,  progress = marks\r\n"));
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"set pause 0\r", "val must be > 0\r\nC>>"},
        {"set view ascii; set stop \x1d; set rxwait off; set pause 10; set\r",
         "pause = 10, pace = 0, stop key = ^],  rxwait = off,  view in ascii off\r\n"},
        {"set colour red\r", "Invalid command\r\n"},
    }));
    z.type("quit\r");
    EXPECT_EQ(z.wait_exit(), 0);
    ::close(far);
}

// A pseudo-terminal line wakes the program when its far end comes or goes:
// listen sleeps until then, with no wake-up of its own, and a key ends it.
TEST(ModemE2E, ListenSleepsUntilAKey) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();  // a carrier without a ring answers nothing
    ASSERT_NO_FATAL_FAILURE(z.play({{"listen\r", "\rWaiting for call -      0"}}));
    usleep(300 * 1000);
    long before = e2e::wake_ups(z.pid());
    usleep(2000 * 1000);  // longer than a cycle of a line that is sampled
    EXPECT_LE(e2e::wake_ups(z.pid()) - before, 1);
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"x", "  Aborted\a\r\n"},
        {"if listen; echo answered; else echo gave up; fi\r", "Waiting for call -      0"},
        {"x", "  Aborted\a\r\ngave up\r\n"},
    }));
    z.bye();
    ::close(far);
}

TEST(ModemE2E, SerialDeviceByPath) {
    DevicePair dev;
    ASSERT_GE(dev.view, 0);
    // Taken before the program starts, since opening the line changes the speed and flags; the
    // checks at the end compare against it.
    termios before = dev.settings();
    Zek z({}, {{"ZEK_COM1", dev.path + "@4800"}});
    ASSERT_TRUE(z.expect("Line: " + dev.path + "\r\n"));
    ASSERT_TRUE(
        z.expect(": this line has no modem status lines: CTS, DSR, RI and DCD read as off\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    termios t = dev.settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
    EXPECT_TRUE(t.c_cflag & CLOCAL);

    z.type("baud\r");
    ASSERT_TRUE(z.expect("Baud rate: NOT SET\r\n"));  // the speed it was opened at is not a setting
    // The echo marks that baud has finished, so the settings are not read too early. The leading
    // line break in the expected text keeps the typed "echo set" itself from matching.
    z.type("baud 110; echo set\r");
    ASSERT_TRUE(z.expect("\r\nset\r\n"));
    t = dev.settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B110));
    // 110 baud uses two stop bits; the change to 9600 below must go back to one.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    z.type("baud 9600; echo set\r");
    ASSERT_TRUE(z.expect("\r\nset\r\n"));
    t = dev.settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_FALSE(t.c_cflag & CSTOPB);

    // This device has no modem lines: everything reads off, DTR switches quietly.
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"mdm on; mdm\r", "Modem ON line\r\nCTS = off,  DSR = off,  RI = off,  DCD = off\r\n"},
        {"if !test -m cts; echo no cts; fi\r", "\r\nno cts\r\n"},
    }));
    z.type("quit\r");
    EXPECT_EQ(z.wait_exit(), 0);
    // First and last position agree only if the text occurs once or not at all, and the expect
    // before the prompt has already ruled out the latter.
    EXPECT_EQ(z.screen().find("modem status lines"),
              z.screen().rfind("modem status lines"));  // told once
    EXPECT_EQ(z.screen().find("ioctl"), std::string::npos);

    termios after = dev.settings();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    // HUPCL is masked out on both sides, so a difference in that bit alone does not fail the test.
    EXPECT_EQ(after.c_cflag & ~HUPCL, before.c_cflag & ~HUPCL);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(ModemE2E, DeviceThatGoesAwayLeavesTheProgramRunning) {
    DevicePair dev;
    ASSERT_GE(dev.view, 0);
    ::close(dev.view);
    dev.view = -1;
    Zek z({}, {{"ZEK_COM1", dev.path}});
    ASSERT_TRUE(z.expect("C>>"));
    z.type("set reconnect off\r");  // the line is off for good once its device is gone
    ASSERT_TRUE(z.expect("C>>"));
    ::close(dev.master);  // the adapter is unplugged
    dev.master = -1;
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"mdm on; mdm\r", "CTS = off,  DSR = off,  RI = off,  DCD = off\r\n"},
        {"mdm on; listen\r", "Waiting for call -      0"},
        {"x", "  Aborted\a\r\n"},
        {"echo still here\r", "\r\nstill here\r\n"},
    }));
    z.bye();
    const std::string& s = z.screen();
    std::size_t gone = s.find(dev.path + " is gone");
    EXPECT_NE(gone, std::string::npos) << s;
    EXPECT_EQ(gone, s.rfind(dev.path + " is gone"));
}

// A device the user named that cannot be opened ends the start; a line that
// cannot listen is told, and the program runs on with a line that does nothing.
TEST(ModemE2E, DeviceThatCannotBeOpenedEndsTheStart) {
    Zek z({}, {{"ZEK_COM1", "/nonexistent/ttyUSB7@9600"}});
    // The message names the path without its speed suffix.
    ASSERT_TRUE(
        z.expect("Cannot open the line /nonexistent/ttyUSB7: No such file or directory\r\n"));
    EXPECT_EQ(z.wait_exit(), 1);
    EXPECT_EQ(z.screen().find("C>>"), std::string::npos);
}

TEST(ModemE2E, LineThatCannotListenIsToldAndTheProgramRuns) {
    // The address comes from a block reserved for documentation, so no local interface should have
    // it and listening fails. The expected text stops before the system's reason, which may vary.
    Zek z({}, {{"ZEK_COM1", "listen:192.0.2.1:1"}});
    ASSERT_TRUE(z.expect("Cannot open the line listen:192.0.2.1:1: "));
    ASSERT_TRUE(z.expect("C>>"));
    // The modem state and the rate are still remembered without a working line; only the status
    // signals read off.
    z.type("mdm on; mdm; baud 1200; baud\r");
    ASSERT_TRUE(z.expect("Modem ON line\r\nCTS = off,  DSR = off,  RI = off,  DCD = off\r\n"));
    ASSERT_TRUE(z.expect("Baud rate: 1200\r\n"));
    z.bye();
}

}  // namespace
