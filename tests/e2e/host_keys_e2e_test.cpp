// The host keeps its keys and runs nothing a caller planted: the host's keys
// under a caller's flood (a caller who sends without pause and never reads),
// programs planted where the host works, the host's directory after host
// mode, a caller's writes on a host without logins, and what a caller typed
// forgotten with the call.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::NetPeer;
using e2e::TempDir;
using e2e::Zek;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Loosely: a host key used to wait 14 to 30 seconds for a flooding caller;
// the bound only tells such a wait apart from an answer at once.
constexpr double ANSWER_BOUND_S = 3.0;

// Sends `help` lines to the host on its own thread without ever reading:
// 200 of them every 25 ms (40 kB/s), or as fast as the socket takes them.
class Flood {
  public:
    Flood(int fd, bool full_speed) {
        thread_ = std::thread([this, fd, full_speed] {
            std::string lines;
            for (int i = 0; i < 200; ++i) lines += "help\r";
            while (running_) {
                if (send(fd, lines.data(), lines.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                    errno != EAGAIN && errno != EWOULDBLOCK)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(full_speed ? 1 : 25));
            }
        });
    }
    ~Flood() { stop(); }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// The host's start directory (start/, with a caller's directory plant/ in
// it) and a directory beside it that a caller must not write to (outside/).
struct HostPlaces {
    HostPlaces() {
        std::filesystem::create_directories(dir.file("start/plant"));
        std::filesystem::create_directories(dir.file("outside"));
        dir.write("start/answer.scr", e2e::ANSWER_SCRIPT);
    }
    std::string start() const { return dir.file("start"); }
    TempDir dir;
};

// A key the host presses, and what shows that it acted.
struct KeyCase {
    const char* name;
    std::string key;
    std::string shown;  // on the host's screen
};

const KeyCase KEY_CASES[] = {
    {"release", "r", e2e::OFF_LINE},
    {"stop_key", "\x1f", e2e::OFF_LINE},
    {"message", "m", "Enter Message : "},
    {"quit", "q", e2e::OFF_LINE},
};

struct FloodCase {
    bool telnet;
    bool full_speed;
    KeyCase key;
};

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << (c.telnet ? "telnet " : "raw ") << (c.full_speed ? "full speed " : "paced ")
        << c.key.name;
}

std::string flood_case_name(const ::testing::TestParamInfo<FloodCase>& info) {
    return std::string(info.param.telnet ? "Telnet_" : "Raw_") +
           (info.param.full_speed ? "FullSpeed_" : "Paced_") + info.param.key.name;
}

std::vector<FloodCase> flood_cases() {
    std::vector<FloodCase> cases;
    for (bool telnet : {false, true}) {
        for (bool full : {false, true}) {
            for (const KeyCase& k : KEY_CASES) cases.push_back({telnet, full, k});
        }
    }
    return cases;
}

class HostKeysUnderFlood : public ::testing::TestWithParam<FloodCase> {};

// Whatever the caller sends, the host's R, Q, M and stop key act at once;
// the keys typed after M are the message, never host keys.
TEST_P(HostKeysUnderFlood, HostKeyActsAtOnce) {
    const FloodCase& c = GetParam();
    HostPlaces p;
    Zek z({"answer.scr"}, {{"ZEK_COM1", c.telnet ? "listen:0" : "listen:0,raw"}}, p.start());
    int port = e2e::start_host(z);
    ASSERT_GT(port, 0);
    NetPeer caller(e2e::tcp_dial(port, 4096), c.telnet);
    ASSERT_TRUE(z.expect("\r\nCall Answered\r\n")) << z.unread();
    ASSERT_TRUE(caller.expect("\r\nC=>")) << caller.all();
    Flood flood(caller.fd(), c.full_speed);
    // The caller's sending side fills and its lines are being served.
    ASSERT_TRUE(z.expect("help")) << z.unread();
    z.expect("\x01never shown", 1.5);
    auto pressed = std::chrono::steady_clock::now();
    z.type(c.key.key);
    bool acted = z.expect(c.key.shown, 30);
    double took = e2e::seconds_since(pressed);
    ASSERT_TRUE(acted) << z.unread().substr(0, 2000);
    EXPECT_LT(took, ANSWER_BOUND_S);
    // Q ends the program; its last words to the caller wait a bounded time.
    if (c.key.key == "q") {
        EXPECT_EQ(z.wait_exit(30), 0);
    }
    if (c.key.key == "m") {
        // H and E here would be the help and echo keys if taken as host keys.
        z.type("HEre it is\r");
        ASSERT_TRUE(z.expect("HEre it is")) << z.unread().substr(0, 2000);
        z.expect("\x01never shown", 0.5);
        EXPECT_EQ(z.screen().find("Echo OFF"), std::string::npos);
        EXPECT_EQ(z.screen().find("Remote Echo Message Quit"), std::string::npos);
    }
    flood.stop();
}

INSTANTIATE_TEST_SUITE_P(RawAndTelnet, HostKeysUnderFlood, ::testing::ValuesIn(flood_cases()),
                         flood_case_name);

// Before the login the same: a flood of names does not hold off the release key.
TEST(HostKeysE2E, ReleaseDuringAFloodBeforeLogin) {
    HostPlaces p;
    p.dir.write("callers", "ann:$y$j9T$abcdefghijklmnopqrstu.$" + std::string(43, 'A') +
                               ":-:" + p.start() + "\n");
    chmod(p.dir.file("callers").c_str(), 0600);
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0"}, {"ZEK_CALLERS", p.dir.file("callers")}},
          p.start());
    int port = e2e::start_host(z);
    ASSERT_GT(port, 0);
    NetPeer caller(e2e::tcp_dial(port, 4096), true);
    ASSERT_TRUE(caller.expect("Login: ")) << caller.all();
    Flood flood(caller.fd(), true);
    z.expect("\x01never shown", 1.5);
    auto pressed = std::chrono::steady_clock::now();
    z.type("r");
    bool released = z.expect(e2e::OFF_LINE, 30);
    double took = e2e::seconds_since(pressed);
    ASSERT_TRUE(released) << z.unread().substr(0, 2000);
    EXPECT_LT(took, ANSWER_BOUND_S);
    flood.stop();
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
}

// An open host's caller went into a directory holding planted programs: the
// host's own `dos ls` afterwards runs the system's ls, the host is back in
// its own directory, and a caller's upload outside it was refused.
class OpenHost : public ::testing::TestWithParam<bool> {
  protected:
    OpenHost()
        : z({"answer.scr"}, {{"ZEK_COM1", GetParam() ? "listen:0" : "listen:0,raw"}}, p.start()) {}
    void call() {
        int port = e2e::start_host(z);
        ASSERT_GT(port, 0);
        caller = std::make_unique<NetPeer>(e2e::tcp_dial(port), GetParam());
        ASSERT_TRUE(z.expect("\r\nCall Answered\r\n"));
        ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
    }
    void release() {
        z.type("r");
        ASSERT_TRUE(z.expect(e2e::OFF_LINE)) << z.unread();
        ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    }
    HostPlaces p;
    Zek z;
    std::unique_ptr<NetPeer> caller;
};

TEST_P(OpenHost, PlantedProgramsNeverRunAndTheHostsDirectoryComesBack) {
    std::string marker = p.dir.file("PWNED");
    const std::string plant = "touch " + marker + "; exec /bin/ls \"$@\"\n";
    for (const char* name : {"start/plant/ls.bat", "start/plant/ls", "start/ls.bat", "start/ls"})
        p.dir.write(name, plant);
    chmod(p.dir.file("start/plant/ls").c_str(), 0755);
    chmod(p.dir.file("start/ls").c_str(), 0755);
    call();
    caller->type("cd plant\r");
    ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
    release();
    z.type("cd\r");
    std::string here = p.start().substr(1);
    std::replace(here.begin(), here.end(), '/', '\\');
    ASSERT_TRUE(z.expect("C:\\" + here + "\r\n")) << z.unread();
    z.type("dos ls answer.scr\r");
    ASSERT_TRUE(z.expect("answer.scr")) << z.unread();
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    z.type("cd plant\r");
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    z.type("dos ls answer.scr\r");
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    EXPECT_FALSE(exists(marker));
    // Named with its directory and suffix, the host asks for that file and gets it.
    z.type("dos ls.bat\r");
    ASSERT_TRUE(z.expect("Can't run ls.bat\r\nC>>")) << z.unread();
    z.type("dos .\\ls.bat\r");
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    EXPECT_TRUE(exists(marker)) << z.screen();
}

TEST_P(OpenHost, CallersUploadsStayInTheStartDirectory) {
    p.dir.write("outside/victim.txt", "keep me\n");
    call();
    // A caller without p rights may not delete at all; the bound is for
    // uploads: no name outside the start directory can be created or replaced.
    const std::string victim = "\\" + p.dir.file("outside/victim.txt").substr(1);
    for (const std::string& name : {std::string("..\\outside\\planted.txt"), victim}) {
        SCOPED_TRACE(name);
        caller->type("rn " + name + "\r");
        ASSERT_TRUE(z.expect("Cannot create")) << z.unread();
        ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
    }
    EXPECT_FALSE(exists(p.dir.file("outside/planted.txt")));
    EXPECT_EQ(p.dir.read("outside/victim.txt"), "keep me\n");
    release();
}

// The next caller's recall key shows nothing of the last caller's message.
TEST_P(OpenHost, NextCallerRecallsNothingOfTheLastMessage) {
    call();
    caller->type("msg\r");
    ASSERT_TRUE(caller->expect("Enter Message : ")) << caller->all();
    caller->type("secret-words\r");
    ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
    release();
    z.type("remote\r");
    ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
    caller->type("msg\r");
    ASSERT_TRUE(caller->expect("Enter Message : ")) << caller->all();
    caller->type("\x12!\r");  // Ctrl-R, then a mark of its own
    ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
    ASSERT_TRUE(z.expect("!")) << z.unread();
    const std::string& all = caller->all();
    EXPECT_EQ(all.find("secret-words"), all.rfind("secret-words")) << all;
    release();
}

// A caller who sends its command and shuts its sending side (a line piped
// to the port) still gets the whole listing, echo first, then the call ends.
// The call used to end at the close, with the echo and output still held:
// nothing at all came back.
TEST_P(OpenHost, CallerWhoShutsItsSendingSideGetsTheWholeListing) {
    std::string text;
    int lines = 0;
    for (; text.size() < 1u << 20; ++lines) text += "line " + std::to_string(lines) + " of text\n";
    p.dir.write("start/m.txt", text);
    call();
    caller->type("type m.txt\r");
    shutdown(caller->fd(), SHUT_WR);
    // The host's screen shows the listing too: it is read meanwhile.
    const std::string last = "line " + std::to_string(lines - 1) + " of text\r\n";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (caller->all().find(last) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        z.expect("\x01never shown", 0.02);
        caller->unread(0.02);
    }
    ASSERT_NE(caller->all().find(last), std::string::npos) << caller->all().substr(0, 400);
    EXPECT_NE(caller->all().find("type m.txt\r\n"), std::string::npos);
    ASSERT_TRUE(z.expect("*****  CARRIER LOST  *****")) << z.unread().substr(0, 400);
    ASSERT_TRUE(z.expect("\r\nC>>"));
}

// A listing at full speed still hears the caller's Ctrl-S (it pauses until
// the next key) and Ctrl-C (it stops), and the host's release key at once.
TEST_P(OpenHost, FastListingHearsTheCallersAndTheHostsKeys) {
    std::string text;
    int lines = 0;
    for (; text.size() < 16u << 20; ++lines) text += "line " + std::to_string(lines) + " of text\n";
    p.dir.write("start/big.txt", text);
    const std::string last = "line " + std::to_string(lines - 1) + " of text";
    call();
    // Both screens are read meanwhile, as a terminal would.
    auto pump = [&](double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            z.expect("\x01never shown", 0.01);
            caller->unread(0.01);
        }
    };
    auto pump_until = [&](const std::string& shown, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (caller->all().find(shown) == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            pump(0.02);
        return caller->all().find(shown) != std::string::npos;
    };
    caller->type("type big.txt\r");
    ASSERT_TRUE(pump_until("line 2000 of text", 30));
    caller->type("\x13");  // Ctrl-S
    // What was on its way comes, however long that takes here.
    for (int i = 0; i < 40; ++i) {
        std::size_t before = caller->all().size();
        pump(0.5);
        if (caller->all().size() == before) break;
    }
    std::size_t paused = caller->all().size();
    pump(1.0);
    EXPECT_EQ(caller->all().size(), paused) << "the listing went on after Ctrl-S";
    caller->type("\x11");  // any key goes on
    auto resumed = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (caller->all().size() <= paused && std::chrono::steady_clock::now() < resumed) pump(0.01);
    EXPECT_GT(caller->all().size(), paused);
    caller->type("\x03");  // Ctrl-C as soon as it goes on
    ASSERT_TRUE(pump_until("\r\nC=>", 30));
    pump(0.3);
    EXPECT_EQ(caller->all().find(last), std::string::npos);  // it stopped before the end
    caller->type("type big.txt\r");
    ASSERT_TRUE(pump_until("line 2000 of text", 30));
    auto pressed = std::chrono::steady_clock::now();
    z.type("r");
    bool released = z.expect(e2e::OFF_LINE, 30);
    double took = e2e::seconds_since(pressed);
    ASSERT_TRUE(released);
    EXPECT_LT(took, ANSWER_BOUND_S);
}

INSTANTIATE_TEST_SUITE_P(RawAndTelnet, OpenHost, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Telnet" : "Raw";
                         });

}  // namespace
