// The device backend against a pseudo-terminal opened by its path, as a USB
// adapter would be: speeds and format read back through termios, bytes both
// ways, the port's settings restored, modem-line ioctls the device lacks, and
// a port that goes away.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "platform/line_open.h"
#include "platform/port_lock.h"
#include "platform/serial_speed.h"

namespace zek {
namespace {

// A pseudo-terminal pair: the test holds the master (the far end of the
// cable) and a second view of the device to read its settings.
class SerialPortTest : public ZekTest {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        path = ptsname(master);
        view = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(view, 0);
    }
    void TearDown() override {
        if (view >= 0) ::close(view);
        if (master >= 0) ::close(master);
    }
    // Whether the device keeps these control bits (a pseudo-terminal may not).
    bool pty_keeps(tcflag_t bits) {
        termios t = settings_now(), before = t;
        t.c_cflag = (t.c_cflag & ~CSIZE) | bits;
        tcsetattr(view, TCSANOW, &t);
        bool kept = (settings_now().c_cflag & bits) == bits;
        tcsetattr(view, TCSANOW, &before);
        return kept;
    }
    termios settings_now() {
        termios t{};
        EXPECT_EQ(tcgetattr(view, &t), 0);
        return t;
    }
    bool open_port(SerialPort& port, unsigned speed = 0) {
        std::string error, notes;
        bool ok = port.open(path, speed, error, notes);
        last_notes = notes;
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // What the far end reads within a generous time.
    std::string far_end_reads(std::size_t want) {
        std::string got;
        for (int i = 0; i < 100 && got.size() < want; ++i) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 100);
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    int master = -1;
    int view = -1;
    std::string path;
    std::string last_notes;
};

TEST_F(SerialPortTest, OpensRawAtTheGivenSpeedAndSetsTableSpeeds) {
    SerialPort port;
    ASSERT_TRUE(open_port(port, 115200));
    termios t = settings_now();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);

    struct Case {
        unsigned rate;
        speed_t speed;
        bool two_stop_bits;
    };
    const Case cases[] = {{110, B110, true},    {300, B300, false},   {600, B600, false},
                          {1200, B1200, false}, {2400, B2400, false}, {4800, B4800, false},
                          {9600, B9600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_TRUE(port.set_speed(c.rate));
        t = settings_now();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.two_stop_bits);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), tcflag_t(CS8));
    }
    EXPECT_FALSE(port.set_speed(12345));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
}

TEST_F(SerialPortTest, WithoutSpeedKeepsThePortsOwnAndRestoresItsSettings) {
    termios before = settings_now();
    cfsetispeed(&before, B4800);
    cfsetospeed(&before, B4800);
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB;
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(view, TCSANOW, &before), 0);
    before = settings_now();
    {
        SerialPort port;
        ASSERT_TRUE(open_port(port));
        termios t = settings_now();
        EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), tcflag_t(CS8));
        port.set_speed(110);
    }
    termios after = settings_now();
    EXPECT_EQ(cfgetospeed(&after), speed_t(B4800));
    EXPECT_EQ(after.c_cflag & ~HUPCL, before.c_cflag & ~HUPCL);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// A pseudo-terminal named as a device path is still no wire: bytes sent
// after XOFF wait in the kernel, so the quiet turn is the short one.
TEST_F(SerialPortTest, PseudoTerminalByPathHasNoWirePace) {
    SerialPort port;
    ASSERT_TRUE(open_port(port, 9600));
    EXPECT_FALSE(port.wire_pace().wire);
    EXPECT_TRUE(port.set_speed(110));
    EXPECT_FALSE(port.wire_pace().wire);
}

TEST_F(SerialPortTest, BytesBothWaysWithoutWaiting) {
    SerialPort port;
    ASSERT_TRUE(open_port(port, 9600));
    unsigned char buf[64];
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);  // nothing yet: no wait, no loss of the port
    EXPECT_TRUE(port.is_open());
    const unsigned char hello[] = {'h', 'i', '\r', '\n', 0x00, 0xff};
    port.write(hello, sizeof hello);
    port.flush();
    EXPECT_EQ(far_end_reads(sizeof hello),
              std::string("hi\r\n\0\xff", 6));  // raw: nothing translated
    ASSERT_EQ(::write(master, "a\rb\x11", 4), 4);
    pollfd p{port.poll_request().fd, port.poll_request().events, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    std::string got;
    for (int i = 0; i < 50 && got.size() < 4; ++i) {
        std::size_t n = port.read(buf, sizeof buf);
        got.append(reinterpret_cast<char*>(buf), n);
        if (n == 0) poll(&p, 1, 100);
    }
    EXPECT_EQ(got, "a\rb\x11");
}

// A pseudo-terminal has no modem-line ioctls: said once at the start, in one
// line that says what it means, and every line then reads off silently.
TEST_F(SerialPortTest, MissingModemLineIoctlsReadOff) {
    SerialPort port;
    ASSERT_TRUE(open_port(port));
    EXPECT_EQ(last_notes, "Line: " + path +
                              ": this line has no modem status lines: CTS, DSR, RI and DCD read "
                              "as off\n");
    for (int i = 0; i < 3; ++i) {
        port.set_dtr(true);
        port.set_rts(i % 2 == 0);
        EXPECT_EQ(port.modem_status(), 0u);
    }
    EXPECT_EQ(port.next_change(), WAIT_FOREVER);  // nothing to look at: no wake-ups
    EXPECT_EQ(fake.screen.all, "");
    EXPECT_TRUE(port.is_open());
}

TEST_F(SerialPortTest, PortThatGoesAwayIsToldOnceAndReadsOff) {
    SerialPort port;
    ASSERT_TRUE(open_port(port));
    port.set_reconnect(false);
    ::close(master);
    master = -1;
    unsigned char buf[16];
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(fake.screen.err,
              "\r\nLine: " + path + " is gone (Input/output error); the line is off\r\n");
    port.write(buf, 4);
    port.flush();
    port.set_dtr(false);
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
    EXPECT_EQ(port.modem_status(), 0u);
    EXPECT_EQ(port.poll_request().fd, -1);  // a wait on it sleeps rather than waking at once
    EXPECT_FALSE(port.set_speed(9600));
    EXPECT_EQ(fake.screen.err,
              "\r\nLine: " + path + " is gone (Input/output error); the line is off\r\n");
}

// Every framing and flow, from the line's name and from set_framing, reads
// back through termios on the device; the speed stays as it was.
TEST_F(SerialPortTest, FramingAndFlowReadBackThroughTermios) {
    struct Case {
        const char* framing;
        Flow flow;
        tcflag_t cflag;  // CSIZE, parity and stop bits, CRTSCTS
        tcflag_t iflag;  // IXON, IXOFF
    };
    const Case cases[] = {
        {"8N1", Flow::none, CS8, 0},
        {"7E1", Flow::none, CS7 | PARENB, 0},
        {"8O2", Flow::rtscts, CS8 | PARENB | PARODD | CSTOPB | CRTSCTS, 0},
        {"7S1", Flow::xonxoff, CS7 | PARENB | CMSPAR, IXON | IXOFF},
        {"8M1", Flow::none, CS8 | PARENB | CMSPAR | PARODD, 0},
        {"6N1", Flow::rtscts, CS6 | CRTSCTS, 0},
        {"5N2", Flow::none, CS5 | CSTOPB, 0},
    };
    // Linux holds a pseudo-terminal at 8 bits without parity, whatever it
    // is given: what it keeps is compared, and the framing is kept as given.
    tcflag_t cbits = PARODD | CMSPAR | CSTOPB | CRTSCTS;
    if (pty_keeps(CS7 | PARENB)) cbits |= CSIZE | PARENB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framing);
        {
            SerialPort named;
            LineChoices choices;
            std::string error, notes;
            ASSERT_TRUE(parse_line_choices(std::string(c.framing) + "," + FLOW_WORDS[int(c.flow)],
                                           choices, error));
            ASSERT_TRUE(named.open(path, 57600, choices, error, notes)) << error;
            termios t = settings_now();
            EXPECT_EQ(t.c_cflag & cbits, c.cflag & cbits);
            EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag);
            EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
            Framing f = named.framing();
            EXPECT_EQ(framing_name(f), c.framing);
            EXPECT_EQ(f.flow, c.flow);
        }
        SerialPort port;
        ASSERT_TRUE(open_port(port, 9600));
        Framing wanted;
        ASSERT_TRUE(parse_framing(c.framing, wanted));
        wanted.flow = c.flow;
        std::string why;
        EXPECT_TRUE(port.set_framing(wanted, why));
        termios t = settings_now();
        EXPECT_EQ(t.c_cflag & cbits, c.cflag & cbits);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
        EXPECT_TRUE(port.set_speed(19200));  // a new speed keeps the framing
        t = settings_now();
        EXPECT_EQ(t.c_cflag & cbits, c.cflag & cbits);
    }
}

// A device behind a link (as /dev/serial/by-id names are) that goes away is
// waited for quietly, on a watch of the link's directory, and opened again
// as it was when a device is back under the name; one held by another
// program is told with its holder, and waited for.
TEST_F(SerialPortTest, DeviceThatGoesAwayIsOpenedAgainAsItWas) {
    char pattern[] = "/tmp/zek-port-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string link = dir + "/board";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    SerialPort port;
    LineChoices choices;
    ASSERT_TRUE(parse_line_choices("7E1,rtscts", choices, last_notes));
    std::string error, notes;
    ASSERT_TRUE(port.open(link, 115200, choices, error, notes)) << error;

    ::close(view);
    view = -1;
    ::close(master);
    master = -1;
    unsigned char buf[16];
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
    EXPECT_TRUE(port.away());
    EXPECT_TRUE(port.is_open());
    EXPECT_EQ(fake.screen.all, "");  // quiet: whoever watches the line tells the user
    PollRequest watch = port.poll_request();
    ASSERT_GE(watch.fd, 0);
    EXPECT_EQ(port.next_change(), WAIT_FOREVER);  // no wake-ups while it waits
    port.write(reinterpret_cast<const unsigned char*>("lost"), 4);
    EXPECT_EQ(port.modem_status(), 0u);

    // The device back under the name, held by another program.
    int master2 = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master2, 0);
    ASSERT_EQ(grantpt(master2), 0);
    ASSERT_EQ(unlockpt(master2), 0);
    std::string path2 = ptsname(master2);
    int view2 = ::open(path2.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int holder = ::open(path2.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(path2.c_str(), link.c_str()), 0);
    pollfd p{watch.fd, watch.events, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
    EXPECT_TRUE(port.away());
    EXPECT_NE(fake.screen.err.find("*** The device is back but cannot be opened: the port is "
                                   "locked by another program (flock on " +
                                   link + " held by process " + std::to_string(getpid())),
              std::string::npos)
        << fake.screen.err;
    EXPECT_NE(fake.screen.err.find("; still waiting ***"), std::string::npos);
    EXPECT_LT(port.next_change(), WAIT_FOREVER);  // a lock tells no watch: looked at again

    ::close(holder);
    fake.clock.advance(2000000);
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
    EXPECT_FALSE(port.away());
    termios t{};
    ASSERT_EQ(tcgetattr(view2, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CRTSCTS, tcflag_t(CRTSCTS));
    EXPECT_EQ(framing_name(port.framing()), "7E1");
    port.write(reinterpret_cast<const unsigned char*>("back"), 4);
    port.flush();
    master = master2;  // the far end's reads come from the new device
    EXPECT_EQ(far_end_reads(4), "back");
    // Gone again with reconnecting switched off meanwhile: the old rule.
    ::close(master2);
    master = -1;
    EXPECT_EQ(port.read(buf, sizeof buf), 0u);
    EXPECT_TRUE(port.away());
    fake.screen.reset();
    port.set_reconnect(false);
    EXPECT_FALSE(port.away());
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(fake.screen.err,
              "\r\nLine: " + link + " is gone (Input/output error); the line is off\r\n");
    port.close();
    ::close(view2);
    unlink(link.c_str());
    rmdir(dir.c_str());
}

TEST_F(SerialPortTest, FaultyChoicesInTheNameEndTheStart) {
    const struct {
        std::string name;
        std::string report;
    } cases[] = {
        {path + ",9N1",
         "Cannot open the line " + path +
             ": no framing 9N1 (data bits 5 to 8, parity N, E, O, M or S, stop bits 1 or 2)\n"},
        {path + "@9600,8N1,sideways",
         "Cannot open the line " + path +
             "@9600: no option sideways (FRAMING such as 8N1, rtscts, xonxoff, none, nodtr, "
             "norts, keepdtr)\n"},
    };
    termios before = settings_now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_line(c.name), c.report);
        EXPECT_TRUE(line_open_fault());
        EXPECT_EQ(&line(), &fake.line);
        termios after = settings_now();
        EXPECT_EQ(after.c_cflag, before.c_cflag);
    }
}

TEST_F(SerialPortTest, OpenFailuresSayWhy) {
    struct Case {
        std::string line_name;
        std::string report;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB9",
         "Cannot open the line /nonexistent/ttyUSB9: No such file or directory\n"},
        {"/dev/null", "Cannot open the line /dev/null: not a serial port\n"},
        {path + "@12345", "Cannot open the line " + path + ": the host has no speed 12345\n"},
        {path + "@99999999999999999999",
         "Cannot open the line " + path + ": the host has no speed 99999999999999999999\n"},
        {"/nonexistent/x@fast",
         "Cannot open the line /nonexistent/x@fast: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_name);
        EXPECT_EQ(open_line(c.line_name), c.report);
        EXPECT_EQ(&line(), &fake.line);  // nothing was installed
    }
}

TEST_F(SerialPortTest, OpenLineInstallsTheDeviceAtItsSpeed) {
    std::string report = open_line(path + "@19200");
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "Line: " + path + "\n");
    EXPECT_NE(report.find("has no modem status lines"), std::string::npos);
    ASSERT_NE(&line(), &fake.line);
    EXPECT_TRUE(line().is_open());
    termios t = settings_now();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    install_line(&fake.line);
}

TEST_F(SerialPortTest, OpenLineTakesTheFramingAndFlowOfTheName) {
    std::string report = open_line(path + "@38400,7e1,XONXOFF");
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "Line: " + path + " (7E1, flow xonxoff)\n");
    ASSERT_NE(&line(), &fake.line);
    termios t = settings_now();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    EXPECT_EQ(framing_name(line().framing()), "7E1");
    install_line(&fake.line);
}

// Rates past the table by termios name, and others by number (termios2),
// read back as the kernel holds them; a refused rate leaves the port as it was.
TEST_F(SerialPortTest, FastAndArbitrarySpeedsReadBack) {
    SerialPort port;
    ASSERT_TRUE(open_port(port, 9600));
    struct Case {
        unsigned rate;
        bool by_name;  // set_speed takes it; else only set_other_speed
    };
    const Case cases[] = {{115200, true}, {921600, true},  {4000000, true},
                          {150, true},    {250000, false}, {1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(port.set_speed(c.rate), c.by_name);
        EXPECT_TRUE(port.set_other_speed(c.rate));
        EXPECT_EQ(port_speed(view), c.rate);
        termios t = settings_now();
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    }
    EXPECT_TRUE(port.set_speed(110));
    EXPECT_TRUE(port.set_other_speed(300));
    EXPECT_FALSE(port.set_speed(250000));
    EXPECT_EQ(port_speed(view), 300u);
}

// The port is locked while it is open: a second open is refused naming the
// flock and its holder; once closed, the port opens again.
TEST_F(SerialPortTest, HeldPortIsRefusedNamingTheLock) {
    SerialPort first;
    ASSERT_TRUE(open_port(first));
    const std::string holder =
        "flock on " + path + " held by process " + std::to_string(getpid()) + " (zek_unit_tests)";
    // Root gets past TIOCEXCL to the flock; another user is stopped by it.
    int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (probe >= 0) ::close(probe);
    SerialPort second;
    std::string error, notes;
    EXPECT_FALSE(second.open(path, 0, error, notes));
    const std::string locked = "the port is locked by another program (" + holder + ")";
    EXPECT_EQ(error, probe >= 0 ? locked : exclusive_use_error(path));
    EXPECT_FALSE(second.is_open());
    // What a user without the right to pass TIOCEXCL is told instead.
    EXPECT_EQ(exclusive_use_error(path),
              "the port is in exclusive use by another program (TIOCEXCL; " + holder + ")");
    first.close();
    EXPECT_EQ(exclusive_use_error(path),
              "the port is in exclusive use by another program (TIOCEXCL)");
    EXPECT_TRUE(open_port(second));
}

}  // namespace
}  // namespace zek
