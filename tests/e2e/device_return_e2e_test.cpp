// build/zek on a device line that a socat pseudo-terminal pair stands in
// for, as a board's USB adapter: the framing and flow control from the
// line's name and from set, read back through termios on the device; and the
// device going away and coming back (the socat ended and started again with
// the same link names, as a board's USB reset) in terminal mode, at the
// prompt and in the middle of a transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "socat_pair.h"
#include "support/peer_program.h"
#include "xmodem_link.h"

namespace {

using e2e::SocatPair;
using e2e::TempDir;
using e2e::Zek;

termios settings_of(const std::string& path) {
    termios t{};
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &t);
        ::close(fd);
    }
    return t;
}

// Linux holds a pseudo-terminal at 8 data bits without parity whatever it is
// given; the bits it keeps are what a test can read back.
tcflag_t kept_control_bits(const std::string& path) {
    tcflag_t bits = PARODD | CMSPAR | CSTOPB | CRTSCTS;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{}, before{};
    tcgetattr(fd, &before);
    t = before;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    tcsetattr(fd, TCSANOW, &t);
    tcgetattr(fd, &t);
    if ((t.c_cflag & (CSIZE | PARENB)) == (CS7 | PARENB)) bits |= CSIZE | PARENB;
    tcsetattr(fd, TCSANOW, &before);
    ::close(fd);
    return bits;
}

struct FramingCase {
    const char* framing;  // as the line's name has it
    const char* flow;
    const char* shown;  // set's line for it
    tcflag_t cflag;
    tcflag_t iflag;
};

const FramingCase FRAMINGS[] = {
    {"8N1", "none", "bits = 8,  parity = none,  stopbits = 1,  flow = none", CS8, 0},
    {"7E1", "rtscts", "bits = 7,  parity = even,  stopbits = 1,  flow = rtscts",
     CS7 | PARENB | CRTSCTS, 0},
    {"8O2", "xonxoff", "bits = 8,  parity = odd,  stopbits = 2,  flow = xonxoff",
     CS8 | PARENB | PARODD | CSTOPB, IXON | IXOFF},
    {"7S1", "none", "bits = 7,  parity = space,  stopbits = 1,  flow = none", CS7 | PARENB | CMSPAR,
     0},
    {"8M1", "rtscts", "bits = 8,  parity = mark,  stopbits = 1,  flow = rtscts",
     CS8 | PARENB | CMSPAR | PARODD | CRTSCTS, 0},
    {"6N2", "xonxoff", "bits = 6,  parity = none,  stopbits = 2,  flow = xonxoff", CS6 | CSTOPB,
     IXON | IXOFF},
};

void expect_framing(const std::string& device, const FramingCase& c, tcflag_t kept) {
    termios t = settings_of(device);
    EXPECT_EQ(t.c_cflag & kept, c.cflag & kept);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag);
}

TEST(DeviceReturnE2E, FramingAndFlowFromTheNameReadBack) {
    if (!e2e::have_socat()) GTEST_SKIP() << "socat is not installed";
    TempDir dir;
    SocatPair pair(dir);
    ASSERT_TRUE(pair.up());
    tcflag_t kept = kept_control_bits(pair.a);
    for (const FramingCase& c : FRAMINGS) {
        SCOPED_TRACE(c.framing);
        Zek z({}, {{"ZEK_COM1", pair.a + "@19200," + c.framing + "," + c.flow}});
        ASSERT_TRUE(z.expect("C>>"));
        expect_framing(pair.a, c, kept);
        termios t = settings_of(pair.a);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
        z.type("set\r");
        ASSERT_TRUE(z.expect(std::string(c.shown) + "\r\n")) << z.unread();
        z.bye();
    }
}

// Each form through set, read back on the device at once; faulty words are
// refused with the port as it was; a faulty name ends the start naming it.
TEST(DeviceReturnE2E, FramingAndFlowFromSetReadBackAndFaultsAreRefused) {
    if (!e2e::have_socat()) GTEST_SKIP() << "socat is not installed";
    TempDir dir;
    SocatPair pair(dir);
    ASSERT_TRUE(pair.up());
    tcflag_t kept = kept_control_bits(pair.a);
    Zek z({}, {{"ZEK_COM1", pair.a}});
    ASSERT_TRUE(z.expect("C>>"));
    for (const FramingCase& c : FRAMINGS) {
        SCOPED_TRACE(c.framing);
        const std::string parity[] = {"none", "even", "odd", "mark", "space"};
        std::string letters = "NEOMS";
        std::string p = parity[letters.find(c.framing[1])];
        z.type(std::string("set bits ") + c.framing[0] + "; set parity " + p + "; set stopbits " +
               c.framing[2] + "; set flow " + c.flow + "; set\r");
        ASSERT_TRUE(z.expect(std::string(c.shown) + "\r\n")) << z.unread();
        expect_framing(pair.a, c, kept);
    }
    termios before = settings_of(pair.a);
    for (const char* wrong :
         {"set bits 9", "set parity sideways", "set stopbits 3", "set flow dsrdtr"}) {
        SCOPED_TRACE(wrong);
        z.type(std::string(wrong) + "\r");
        ASSERT_TRUE(z.expect("Invalid command\r\n")) << z.unread();
        termios after = settings_of(pair.a);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
    }
    z.type("set bits 7; sz x\r");
    ASSERT_TRUE(z.expect("ZMODEM needs 8 data bits; the line has 7 (set bits 8)\r\n"));
    z.bye();

    Zek bad({}, {{"ZEK_COM1", pair.a + "@9600,7X1"}});
    ASSERT_TRUE(bad.expect("Cannot open the line " + pair.a +
                           "@9600: no framing 7X1 (data bits 5 to 8, parity N, E, O, M or S, "
                           "stop bits 1 or 2)\r\n"))
        << bad.unread();
    EXPECT_EQ(bad.wait_exit(), 1);
}

// The board resets in terminal mode: the program says so once and waits
// without using the CPU, refuses keys with one notice, says when the device
// is back, and the far end's bytes and our keys flow on the new device; the
// capture holds both sides of the gap.
TEST(DeviceReturnE2E, TerminalModeWaitsForTheDeviceAndGoesOn) {
    if (!e2e::have_socat()) GTEST_SKIP() << "socat is not installed";
    TempDir dir;
    SocatPair pair(dir);
    ASSERT_TRUE(pair.up());
    Zek z({}, {{"ZEK_COM1", pair.a + "@115200,8N1,none"}});
    ASSERT_TRUE(z.expect("C>>"));
    int far = e2e::open_raw(pair.b);
    ASSERT_GE(far, 0);
    z.type("cap open " + z.dir().file("log") + "; cap on; term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    e2e::write_all(far, "before the reset\r\n");
    ASSERT_TRUE(z.expect("before the reset"));
    ::close(far);
    pair.stop();
    ASSERT_TRUE(z.expect("*** The device is gone: waiting for " + pair.a + " ***", 10))
        << z.unread();
    e2e::expect_idle(z);
    z.type("k");
    ASSERT_TRUE(z.expect("*** The device is gone: keys are not sent ***"));
    z.type("j");
    pair.start();
    ASSERT_TRUE(pair.up());
    ASSERT_TRUE(z.expect("*** The device is back ***", 10)) << z.unread();
    far = e2e::open_raw(pair.b);
    ASSERT_GE(far, 0);
    e2e::write_all(far, "after the reset\r\n");
    ASSERT_TRUE(z.expect("after the reset", 10)) << z.unread();
    z.type("typed");
    std::string got;
    EXPECT_TRUE(e2e::read_until(far, got, "typed", 10)) << got;
    EXPECT_EQ(got.find('k'), std::string::npos);
    z.leave_term();
    z.close_capture_saving();
    std::string captured = z.dir().read("log");
    EXPECT_NE(captured.find("before the reset"), std::string::npos) << captured;
    EXPECT_NE(captured.find("after the reset"), std::string::npos) << captured;
    std::string s = z.screen();
    EXPECT_EQ(s.find("*** The device is gone: keys are not sent ***"),
              s.rfind("*** The device is gone: keys are not sent ***"));
    ::close(far);
    z.bye();
}

// The same gap at the prompt is quiet, and the next term uses the device
// that came back; with reconnect off the line is off for good, as before.
TEST(DeviceReturnE2E, GapAtThePromptServesTheNextTerm) {
    if (!e2e::have_socat()) GTEST_SKIP() << "socat is not installed";
    TempDir dir;
    SocatPair pair(dir);
    ASSERT_TRUE(pair.up());
    Zek z({}, {{"ZEK_COM1", pair.a}});
    ASSERT_TRUE(z.expect("C>>"));
    pair.stop();
    pair.start();
    ASSERT_TRUE(pair.up());
    int far = e2e::open_raw(pair.b);
    ASSERT_GE(far, 0);
    z.type("term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    e2e::write_all(far, "hello again\r\n");
    ASSERT_TRUE(z.expect("hello again", 10)) << z.unread();
    z.type("keys");
    std::string got;
    EXPECT_TRUE(e2e::read_until(far, got, "keys", 10)) << got;
    z.leave_term();
    EXPECT_EQ(z.screen().find("is gone"), std::string::npos) << z.screen();
    ::close(far);

    z.type("set reconnect off\r");
    ASSERT_TRUE(z.expect("C>>"));
    pair.stop();
    z.type("term\r");
    ASSERT_TRUE(z.expect("Line: " + pair.a + " is gone (", 10)) << z.unread();
    pair.start();
    z.leave_term();
    z.type("mdm\r");
    ASSERT_TRUE(z.expect("DCD = off"));
    z.bye();
}

// A ZMODEM receive cut by the gap fails at once, keeps what came as
// NAME.part, and rz -r resumes it from the device that came back.
TEST(DeviceReturnE2E, TransferCutByTheGapFailsAtOnceAndResumes) {
    if (!e2e::have_socat() || !e2e::lrzsz_installed()) GTEST_SKIP() << "socat or lrzsz missing";
    TempDir dir, from, into;
    std::string whole = e2e::all_bytes(24 << 20);
    from.write("big", whole);
    SocatPair pair(dir);
    ASSERT_TRUE(pair.up());
    Zek z({}, {{"ZEK_COM1", pair.a}}, into.path());
    ASSERT_TRUE(z.expect("C>>"));
    z.type("rz\r");
    ASSERT_TRUE(z.expect("Receiving with ZMODEM"));
    int far = e2e::open_blocking(pair.b);
    ASSERT_GE(far, 0);
    pid_t sz = support::start_program({"sz", "-q", "big"}, from.path(), far, from.file("err"));
    std::string part = into.file("big.part");
    struct stat st {};
    for (int i = 0; i < 2000 && (stat(part.c_str(), &st) != 0 || st.st_size < 65536); ++i)
        usleep(2000);
    ASSERT_GE(st.st_size, 65536) << z.screen() << from.read("err") << support::program_status(sz);
    pair.stop();
    ASSERT_TRUE(z.expect("Carrier lost", 10)) << z.unread();
    ASSERT_TRUE(z.expect("C>>", 10)) << z.unread();
    support::kill_program(sz);
    ::close(far);
    ASSERT_EQ(stat(part.c_str(), &st), 0);
    EXPECT_LT(st.st_size, static_cast<off_t>(whole.size()));

    pair.start();
    ASSERT_TRUE(pair.up());
    z.type("rz -r\r");
    ASSERT_TRUE(z.expect("Receiving with ZMODEM"));
    far = e2e::open_blocking(pair.b);
    ASSERT_GE(far, 0);
    sz = support::start_program({"sz", "-q", "-r", "big"}, from.path(), far);
    ASSERT_TRUE(z.expect("Resuming `big' at ", 60)) << z.unread();
    ASSERT_TRUE(z.expect("ZMODEM: 1 received, 0 skipped, 0 failed", 120)) << z.unread();
    EXPECT_EQ(support::wait_program(sz, 30), 0);
    EXPECT_TRUE(into.read("big") == whole);
    ::close(far);
    z.bye();
}

}  // namespace
