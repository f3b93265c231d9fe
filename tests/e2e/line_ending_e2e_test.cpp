// The line never holds the program: a far end that stops reading does not
// keep SIGTERM from ending it, a caller who hangs up in the middle of a
// transfer is noticed at once, the host's last words reach a caller who is
// slow to read them, and pty:PATH leaves a file at PATH alone. The far end
// goes away in every state the program can be in (at the prompt, in
// terminal mode, while listening, during a transfer, in host mode, while a
// message is being typed on either side): each time the program stays idle
// (no loop spinning on a dead line), comes back to its prompt, keeps
// working, and ends normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

using e2e::seconds_since;
using Clock = std::chrono::steady_clock;

// The ring is confirmed quickly; the transfers then run at the usual pace,
// with their timeouts of tens of seconds, which a hang-up must not wait out.
using e2e::ANSWER_SCRIPT;

// A text long enough to fill every buffer between the program and the far end.
std::string big_text() {
    std::string line(79, 'x');
    line += '\n';
    std::string text;
    for (int i = 0; i < 40000; ++i) text += line;
    return text;
}

// The host answers a raw caller with a small receive buffer, who runs
// `type big.txt`. Returns the caller's socket, or -1.
int caller_typing_big_file(Zek& z) {
    int port = e2e::start_host(z);
    if (port <= 0) return -1;
    int caller = e2e::tcp_dial(port, 4096);
    if (caller < 0 || !z.expect("C=>")) return -1;
    e2e::write_all(caller, "type big.txt\r");
    return caller;
}

// SIGTERM ends the program, with its usual status, well within `bound`
// seconds; the screen is read meanwhile, so only the line can hold it.
void expect_quick_end(Zek& z, double bound) {
    z.expect("output that never comes", 1.0);  // the line fills meanwhile
    ASSERT_TRUE(z.running());
    auto start = Clock::now();
    kill(z.pid(), SIGTERM);
    EXPECT_EQ(z.wait_exit(30), 0);
    EXPECT_LT(seconds_since(start), bound);
}

TEST(LineEndingE2E, SigtermEndsTheProgramWhileAPtyFarEndDoesNotRead) {
    TempDir files;
    files.write("big.txt", big_text());
    Zek z({}, {}, files.path());
    int far = z.far_end_after("remote\r", "C=>");
    ASSERT_GE(far, 0);
    e2e::write_all(far, "type big.txt\r");  // and never read again
    expect_quick_end(z, 5);
    close(far);
}

TEST(LineEndingE2E, SigtermEndsTheProgramWhileATcpCallerDoesNotRead) {
    TempDir files;
    files.write("answer.scr", ANSWER_SCRIPT);
    files.write("big.txt", big_text());
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0,raw"}}, files.path());
    int caller = caller_typing_big_file(z);
    ASSERT_GE(caller, 0);
    expect_quick_end(z, 5);
    close(caller);
}

// A transfer that the far end leaves in the middle: what it has sent
// before it hangs up.
struct Transfer {
    const char* command;
    const char* started;  // what the program shows once the transfer runs
    const char* first;    // what the program sends first, awaited before the far end's bytes
    std::string sent;     // the far end's bytes before it hangs up
};
const Transfer TRANSFERS[] = {
    {"rn up.bin", "Waiting to receive", "\x15", "\x01\x01\xfe" + std::string(40, 'u')},
    {"sn down.bin", "Waiting to send", "", "\x15"},
    {"rb", "Receiving in Batch Mode", "\x15", ""},
    {"rz", "Receiving with ZMODEM",
     "\x18"
     "B01",
     ""},  // ZRINIT, then nothing
    {"sz down.bin", "Sending with ZMODEM",
     "\x18"
     "B00",
     ""},  // ZRQINIT, unanswered
};

// From the hang-up to the prompt takes a moment, not the transfer's timeouts.
constexpr double HANG_UP_BOUND = 8;

void PrintTo(const Transfer& t, std::ostream* os) {
    *os << t.command;
}

class HangUpMidTransfer : public testing::TestWithParam<Transfer> {};

TEST_P(HangUpMidTransfer, PtyFarEndThatClosesEndsItAtOnce) {
    const Transfer& t = GetParam();
    TempDir files;
    files.write("down.bin", std::string(4000, 'd'));
    Zek z({}, {}, files.path());
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type(std::string(t.command) + "\r");
    ASSERT_TRUE(z.expect(t.started));
    std::string got;
    if (*t.first) {
        ASSERT_TRUE(e2e::read_until(far, got, t.first, 10)) << got;
    }
    e2e::write_all(far, t.sent);
    usleep(200000);
    auto start = Clock::now();
    close(far);
    ASSERT_TRUE(z.expect("Carrier lost", HANG_UP_BOUND));
    ASSERT_TRUE(z.expect("C>>", HANG_UP_BOUND));
    EXPECT_LT(seconds_since(start), HANG_UP_BOUND);
    z.bye();
}

TEST_P(HangUpMidTransfer, CallerWhoHangsUpFreesTheHostAtOnce) {
    const Transfer& t = GetParam();
    TempDir files;
    files.write("answer.scr", ANSWER_SCRIPT);
    files.write("down.bin", std::string(4000, 'd'));
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0,raw"}}, files.path());
    int port = e2e::start_host(z);
    ASSERT_GT(port, 0);
    e2e::NetPeer caller(e2e::tcp_dial(port), false);
    ASSERT_TRUE(caller.expect("C=>"));
    caller.type(std::string(t.command) + "\r");
    ASSERT_TRUE(z.expect(t.started));
    if (*t.first) {
        ASSERT_TRUE(caller.expect(t.first, 10));
    }
    caller.type(t.sent);
    usleep(200000);
    auto start = Clock::now();
    caller.hang_up();
    ASSERT_TRUE(z.expect("Carrier lost", HANG_UP_BOUND));
    ASSERT_TRUE(z.expect("CARRIER LOST", HANG_UP_BOUND));
    ASSERT_TRUE(z.expect("C>>", HANG_UP_BOUND));
    EXPECT_LT(seconds_since(start), HANG_UP_BOUND);
    z.bye();
}

INSTANTIATE_TEST_SUITE_P(LineEndingE2E, HangUpMidTransfer, testing::ValuesIn(TRANSFERS),
                         [](const testing::TestParamInfo<Transfer>& info) {
                             return std::string(info.param.command).substr(0, 2);
                         });

// The far end reads only after the program has begun to end: the notice
// waits for it all the same.
TEST(LineEndingE2E, HostsGoingOffLineReachesAPtyCallerWhoReadsLate) {
    Zek z;
    int far = z.far_end_after("remote\r", "C=>");
    ASSERT_GE(far, 0);
    std::string got;
    ASSERT_TRUE(e2e::read_until(far, got, "C=>"));
    z.type("q");
    usleep(500000);  // the caller is slow to read
    got.clear();
    e2e::read_until(far, got, e2e::OFF_LINE, 5);
    EXPECT_NE(got.find(e2e::OFF_LINE), std::string::npos) << got;
    EXPECT_EQ(z.wait_exit(), 0);
    close(far);
}

// The caller has output waiting unread when the host goes off line, and
// types before reading it: the notice still arrives after all of it.
TEST(LineEndingE2E, HostsGoingOffLineReachesATcpCallerWhoReadsLate) {
    TempDir files;
    files.write("answer.scr", ANSWER_SCRIPT);
    files.write("big.txt", std::string(20000, 'b'));
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0,raw"}}, files.path());
    int caller = caller_typing_big_file(z);
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(z.expect("bbbb"));
    ASSERT_TRUE(z.expect("C=>"));
    z.type("q");
    usleep(300000);
    e2e::write_all(caller, "x");
    usleep(200000);
    std::string got;
    e2e::read_until(caller, got, "*****  HOST GOING OFF LINE   *****", 10);
    EXPECT_NE(got.find("*****  HOST GOING OFF LINE   *****"), std::string::npos)
        << got.size() << " bytes";
    EXPECT_NE(got.find(std::string(20000, 'b')), std::string::npos);  // all of the text came
    EXPECT_EQ(z.wait_exit(), 0);
    close(caller);
}

TEST(LineEndingE2E, PtyLinkRefusesToReplaceAFileAndReplacesAnOldLink) {
    TempDir dir;
    dir.write("keep.txt", "precious\n");
    {
        Zek z({}, {{"ZEK_COM1", "pty:" + dir.file("keep.txt")}});
        EXPECT_EQ(z.wait_exit(), 1);
        EXPECT_NE(z.screen().find("is not a symbolic link"), std::string::npos) << z.screen();
        EXPECT_EQ(z.screen().find(">>"), std::string::npos);  // never reached the prompt
    }
    EXPECT_EQ(dir.read("keep.txt"), "precious\n");
    mkdir(dir.file("folder").c_str(), 0700);
    {
        Zek z({}, {{"ZEK_COM1", "pty:" + dir.file("folder")}});
        EXPECT_EQ(z.wait_exit(), 1);
    }
    struct stat st {};
    EXPECT_EQ(stat(dir.file("folder").c_str(), &st), 0);
    // A link left by an earlier run is replaced, and removed at the end.
    ASSERT_EQ(symlink("/nonexistent", dir.file("old").c_str()), 0);
    {
        Zek z({}, {{"ZEK_COM1", "pty:" + dir.file("old")}});
        ASSERT_TRUE(z.expect("C>>"));
        char target[256] = {};
        ASSERT_GT(readlink(dir.file("old").c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
        z.bye();
    }
    EXPECT_NE(lstat(dir.file("old").c_str(), &st), 0);
}

// One state: how the program gets there with the far end open, and how it
// gets back to the prompt once the far end has gone.
struct State {
    const char* name;
    std::function<void(Zek&, int far)> enter;
    std::function<void(Zek&)> leave;
};

void serve(Zek& z, int) {
    z.type("remote\r");
    ASSERT_TRUE(z.expect("C=>"));
}

void carrier_lost(Zek& z) {
    ASSERT_TRUE(z.expect(e2e::CARRIER_LOST));
}

const State states[] = {
    {"prompt", [](Zek&, int) {}, [](Zek&) {}},
    {"terminal_mode",
     [](Zek& z, int far) {
         z.type("term\r");
         ASSERT_TRUE(z.expect("Terminal Mode"));
         e2e::write_all(far, "from the far end\r\n");
         ASSERT_TRUE(z.expect("from the far end"));
     },
     [](Zek& z) { z.leave_term(); }},
    {"listen",
     [](Zek& z, int) {
         z.type("listen\r");
         ASSERT_TRUE(z.expect("Waiting for call"));
     },
     [](Zek& z) {
         z.type("x");
         ASSERT_TRUE(z.expect("Aborted\a\r\n"));
     }},
    {"receiving",
     [](Zek& z, int far) {
         z.type("set pause 10\r");
         z.type("rn half.dat\r");
         std::string got;
         ASSERT_TRUE(e2e::read_until(far, got, "\x15"));
         e2e::write_all(far, std::string("\x01\x01\xfe") + std::string(40, 'h'));
     },
     [](Zek& z) {
         // A far end that has gone is given up at once, without the question.
         ASSERT_TRUE(z.expect("\r\nCarrier lost"));
         ASSERT_TRUE(z.expect("Aborting.\a\r\n"));
         EXPECT_EQ(z.unread().find("Retry Ignore Abort"), std::string::npos);
     }},
    {"host_mode", serve, carrier_lost},
    {"caller_typing_a_message",
     [](Zek& z, int far) {
         serve(z, far);
         e2e::write_all(far, "msg\r");
         ASSERT_TRUE(z.expect("Message from REMOTE"));
         e2e::write_all(far, "half a mess");
         ASSERT_TRUE(z.expect("half a mess"));
     },
     carrier_lost},
    {"host_typing_a_message",
     [](Zek& z, int far) {
         serve(z, far);
         z.type("m");
         ASSERT_TRUE(z.expect("Enter Message : "));
         z.type("half a mess");
         ASSERT_TRUE(z.expect("half a mess"));
     },
     [](Zek& z) {
         z.type("age\r");
         ASSERT_TRUE(z.expect("C>>"));
     }},
};

// One test per state, so that ctest runs them side by side.
class FarEndGoesAway : public ::testing::TestWithParam<const State*> {};

TEST_P(FarEndGoesAway, InEveryState) {
    const State& s = *GetParam();
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    s.enter(z, far);
    if (HasFatalFailure()) return;
    close(far);
    e2e::expect_idle(z);
    s.leave(z);
    if (HasFatalFailure()) return;
    e2e::expect_idle(z);
    ASSERT_NO_FATAL_FAILURE(z.expect_still_here());
    z.bye();
}

INSTANTIATE_TEST_SUITE_P(LineEndingE2E, FarEndGoesAway,
                         ::testing::Range(std::cbegin(states), std::cend(states)),
                         [](const ::testing::TestParamInfo<const State*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace
