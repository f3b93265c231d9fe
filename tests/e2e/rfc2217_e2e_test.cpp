// build/zek calling a port on a console server (tcp:HOST:PORT,rfc2217): with
// ser2net 4's telnet(rfc2217) accepter in front of one end of a socat pair,
// the speeds and framing set here read back through termios on the device
// ser2net holds, terminal mode carries bytes both ways and a ZMODEM send
// carries every byte value; a scripted server in the test sees the DTR, RTS
// and BREAK requests and drives the carrier with modem-state notifications;
// a server that refuses the option leaves a plain telnet call.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_pair.h"
#include "harness.h"
#include "socat_pair.h"
#include "tcp_peer.h"
#include "tcp_server.h"
#include "xmodem_link.h"

namespace {

using e2e::SocatPair;
using e2e::TempDir;
using e2e::Zek;

constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253, DONT = 254;
constexpr unsigned char COM_PORT = 44;

// ser2net on loopback with the device of `pair` behind a telnet(rfc2217)
// accepter, as a console server holds a board's port.
class Ser2net {
  public:
    Ser2net(const TempDir& dir, const std::string& device) : dir_(dir) {
        e2e::TcpServer probe;  // a free port, given back for ser2net to take
        port_ = probe.port();
        probe.stop();
        dir.write("ser2net.yaml", "connection: &board\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                      std::to_string(port_) + "\n  connector: serialdev," + device +
                                      ",9600n81,local\n");
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = support::start_program(
            {"ser2net", "-n", "-u", "-P", dir.file("ser2net.pid"), "-c", dir.file("ser2net.yaml")},
            dir.path(), null);
        ::close(null);
        for (int i = 0; i < 200; ++i) {
            int fd = support::tcp_dial(port_);
            if (fd >= 0) {
                ::close(fd);
                usleep(100000);  // the probe's session ends before the real call
                return;
            }
            usleep(25000);
        }
    }
    ~Ser2net() {
        kill(pid_, SIGTERM);
        support::wait_program(pid_, 10);
    }
    std::string line() const { return "tcp:127.0.0.1:" + std::to_string(port_) + ",rfc2217"; }

  private:
    const TempDir& dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

bool have_ser2net() {
    return support::installed({"ser2net", "socat"});
}

// The device's termios, through an open of its own.
termios device_settings(const std::string& path) {
    termios t{};
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    tcgetattr(fd, &t);
    ::close(fd);
    return t;
}

unsigned device_rate(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    unsigned rate = e2e::device_speed(fd);
    ::close(fd);
    return rate;
}

// Waits for the device to show a condition ser2net makes just after its answer.
template <class Check>
bool device_shows(Check check) {
    for (int i = 0; i < 100; ++i) {
        if (check()) return true;
        usleep(20000);
    }
    return check();
}

TEST(Rfc2217E2E, Ser2netSetsTheDevicesSpeedAndFraming) {
    if (!have_ser2net()) GTEST_SKIP() << "ser2net or socat is not installed";
    TempDir dir;
    SocatPair pair(dir);
    ASSERT_TRUE(pair.up());
    char* real = realpath(pair.a.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string device = real;
    free(real);
    Ser2net server(dir, device);
    Zek z({}, {{"ZEK_COM1", server.line()}});
    ASSERT_TRUE(z.expect("connected (telnet with COM-PORT-OPTION)")) << z.unread();
    ASSERT_TRUE(z.expect("C>>"));
    z.type("baud\r");
    ASSERT_TRUE(z.expect("Baud rate: 9600\r\n")) << z.unread();
    for (unsigned rate : {57600u, 115200u, 19200u}) {
        SCOPED_TRACE(rate);
        z.type("baud " + std::to_string(rate) + "; baud\r");
        ASSERT_TRUE(z.expect("Baud rate: " + std::to_string(rate) + "\r\n")) << z.unread();
        EXPECT_TRUE(device_shows([&] { return device_rate(device) == rate; }))
            << device_rate(device);
    }
    // Linux keeps a pseudo-terminal at 8 bits without parity; odd parity and
    // two stop bits it keeps, and set shows what the server answered.
    z.type("set parity odd; set stopbits 2\r");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(device_shows([&] {
        termios t = device_settings(device);
        return (t.c_cflag & (PARODD | CSTOPB)) == (PARODD | CSTOPB);
    }));
    z.type("set parity even; set bits 7; set\r");
    ASSERT_TRUE(z.expect("bits = 7,  parity = even,  stopbits = 2,  flow = none\r\n"))
        << z.unread();
    EXPECT_TRUE(device_shows([&] { return !(device_settings(device).c_cflag & PARODD); }));
    z.type("set flow rtscts\r");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(device_shows([&] { return (device_settings(device).c_cflag & CRTSCTS) != 0; }));
    z.type("set flow xonxoff\r");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(device_shows([&] {
        termios t = device_settings(device);
        return !(t.c_cflag & CRTSCTS) && (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF);
    }));
    z.type("set bits 8; set parity none; set stopbits 1; set flow none; set\r");
    ASSERT_TRUE(z.expect("bits = 8,  parity = none,  stopbits = 1,  flow = none\r\n"));

    // Terminal mode both ways through the call.
    int far = e2e::open_raw(pair.b);
    ASSERT_GE(far, 0);
    z.type("term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    e2e::write_all(far, "from the board\r\n");
    ASSERT_TRUE(z.expect("from the board", 10)) << z.unread();
    z.type("to the board");
    std::string got;
    EXPECT_TRUE(e2e::read_until(far, got, "to the board", 10)) << got;
    z.leave_term();
    ::close(far);

    // A ZMODEM send of every byte value to lrzsz on the board's side.
    if (e2e::lrzsz_installed()) {
        TempDir into;
        std::string all = e2e::transfer_pattern(1600);  // every byte value, IAC among them
        z.dir().write("every.bin", all);
        far = e2e::open_blocking(pair.b);
        ASSERT_GE(far, 0);
        pid_t rz = support::start_program({"rz", "-q", "-y"}, into.path(), far);
        z.type("sz " + z.dir().file("every.bin") + "\r");
        ASSERT_TRUE(z.expect("ZMODEM: 1 sent", 120)) << z.unread();
        EXPECT_EQ(support::wait_program(rz, 30), 0);
        EXPECT_TRUE(into.read("every.bin") == all);
        ::close(far);
    }
    z.bye();
}

// A port server written here from the option's description: it agrees to
// COM-PORT-OPTION, answers every request with its value (the port's own for
// a question), keeps what it was asked, and sends what the test gives it.
class ScriptedServer {
  public:
    ScriptedServer() {
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
    }
    std::string line() const { return server_.line(",rfc2217"); }
    // The (command, value) requests seen so far.
    std::vector<std::pair<int, unsigned>> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    bool saw(int command, unsigned value) {
        for (int i = 0; i < 250; ++i) {
            for (auto& r : requests())
                if (r.first == command && r.second == value) return true;
            usleep(20000);
        }
        return false;
    }
    void notify_modem(unsigned char state) {
        std::lock_guard<std::mutex> lock(mutex_);
        outgoing_ += std::string{char(IAC),   char(SB),  char(COM_PORT), char(107),
                                 char(state), char(IAC), char(SE)};
    }
    std::atomic<bool> refuse{false};  // answer DONT to the option

  private:
    void serve() {
        int fd = server_.accept(20000);
        if (fd < 0) return;
        std::string sb;
        enum { data, iac, verb, sub, sub_iac } state = data;
        unsigned char verb_byte = 0;
        while (!stop_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!outgoing_.empty()) {
                    e2e::write_all(fd, outgoing_);
                    outgoing_.clear();
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            unsigned char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                unsigned char b = buf[i];
                switch (state) {
                    case data:
                        if (b == IAC) state = iac;
                        break;
                    case iac:
                        if (b == SB) {
                            state = sub;
                            sb.clear();
                        } else if (b >= WILL) {
                            verb_byte = b;
                            state = verb;
                        } else {
                            state = data;
                        }
                        break;
                    case verb:
                        if (verb_byte == WILL && b == COM_PORT)
                            e2e::write_all(fd, std::string{char(IAC), char(refuse ? DONT : DO),
                                                           char(COM_PORT)});
                        state = data;
                        break;
                    case sub:
                        if (b == IAC)
                            state = sub_iac;
                        else
                            sb += char(b);
                        break;
                    case sub_iac:
                        if (b == SE) {
                            answer(fd, sb);
                            state = data;
                        } else {
                            sb += char(b);
                            state = sub;
                        }
                        break;
                }
            }
        }
        ::close(fd);
    }
    void answer(int fd, const std::string& sb) {
        if (sb.size() < 2 || static_cast<unsigned char>(sb[0]) != COM_PORT) return;
        int command = static_cast<unsigned char>(sb[1]);
        unsigned value = 0;
        for (std::size_t i = 2; i < sb.size(); ++i)
            value = value << 8 | static_cast<unsigned char>(sb[i]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back({command, value});
        }
        std::string reply = sb.substr(2);
        if (command == 2 && value == 5) reply = std::string(1, char(8));  // no 5-bit framing here
        if (value == 0) {
            const unsigned char own[] = {0, 0, 8, 1, 1, 1};  // 8N1 without flow control
            if (command == 1)
                reply = std::string{char(0), char(0), char(0x25), char(0x80)};  // 9600
            else if (command >= 2 && command <= 5)
                reply = std::string(1, char(own[command]));
        }
        std::string out{char(IAC), char(SB), char(COM_PORT), char(command + 100)};
        for (char c : reply) {
            out += c;
            if (static_cast<unsigned char>(c) == IAC) out += c;
        }
        out += std::string{char(IAC), char(SE)};
        e2e::write_all(fd, out);
    }
    e2e::TcpServer server_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<int, unsigned>> requests_;
    std::string outgoing_;
};

TEST(Rfc2217E2E, ScriptedServerSeesTheModemLinesAndDrivesTheCarrier) {
    ScriptedServer server;
    Zek z({}, {{"ZEK_COM1", server.line()}});
    ASSERT_TRUE(z.expect("connected (telnet with COM-PORT-OPTION)")) << z.unread();
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(server.saw(11, 0xF0));  // SET-MODEMSTATE-MASK: CD, RI, DSR, CTS
    z.type("mdm on\r");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(server.saw(5, 8));   // DTR on
    EXPECT_TRUE(server.saw(5, 11));  // RTS on
    EXPECT_TRUE(server.saw(12, 1));  // PURGE-DATA of what the server holds for us
    z.type("brk\r");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(server.saw(5, 5));  // BREAK on
    EXPECT_TRUE(server.saw(5, 6));  // BREAK off
    z.type("if test -m dcd; echo carrier; else; echo none; fi\r");
    ASSERT_TRUE(z.expect("\r\nnone\r\n")) << z.unread();
    server.notify_modem(0xB0);  // CD, DSR, CTS
    usleep(200000);
    z.type("if test -m dcd; echo carrier; else; echo none; fi; mdm\r");
    ASSERT_TRUE(z.expect("\r\ncarrier\r\n")) << z.unread();
    ASSERT_TRUE(z.expect("CTS = on,  DSR = on,  RI = off,  DCD = on")) << z.unread();
    z.type("term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    server.notify_modem(0x30);  // the carrier drops
    ASSERT_TRUE(z.expect("*** Carrier lost ***", 10)) << z.unread();
    server.notify_modem(0xB0);
    ASSERT_TRUE(z.expect("*** Carrier back ***", 10)) << z.unread();
    z.leave_term();
    z.type("mdm off\r");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(server.saw(5, 12));  // RTS off
    EXPECT_TRUE(server.saw(5, 9));   // DTR off, the call kept
    z.type("baud 57600; set bits 7; set\r");
    ASSERT_TRUE(z.expect("bits = 7,  parity = none")) << z.unread();
    EXPECT_TRUE(server.saw(1, 57600));
    EXPECT_TRUE(server.saw(2, 7));
    // A value the server does not make is refused with its answer, and the
    // line keeps what it had.
    z.type("set bits 5; set\r");
    ASSERT_TRUE(z.expect("the port server answered SET-DATASIZE 5 with 8\r\n")) << z.unread();
    ASSERT_TRUE(z.expect("Invalid command")) << z.unread();
    ASSERT_TRUE(z.expect("bits = 7,  parity = none")) << z.unread();
    z.bye();
}

TEST(Rfc2217E2E, RefusingServerLeavesAPlainTelnetCall) {
    ScriptedServer server;
    server.refuse = true;
    Zek z({}, {{"ZEK_COM1", server.line()}});
    ASSERT_TRUE(z.expect("the far end refused COM-PORT-OPTION (RFC 2217): a plain telnet call"))
        << z.unread();
    ASSERT_TRUE(z.expect("C>>"));
    z.type("baud 57600; baud; set bits 7; set\r");
    ASSERT_TRUE(z.expect("Baud rate: 57600")) << z.unread();
    ASSERT_TRUE(z.expect("bits = 7,")) << z.unread();
    EXPECT_TRUE(server.requests().empty());
    std::string s = z.screen();
    EXPECT_EQ(s.find("refused COM-PORT-OPTION"), s.rfind("refused COM-PORT-OPTION"));
    z.bye();
}

}  // namespace
