// ZMODEM sessions that must keep step with the far end however they start
// and end: escaped sends into lrzsz's rz run on the line as a user runs it
// (behind socat), with either side started first; many sessions in a row
// between two copies, over raw TCP and over a pseudo-terminal pair; and a
// line whose far end is cut midway, then resumed by lrzsz's rz -r.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"
#include "support/peer_program.h"
#include "tcp_peer.h"
#include "xmodem_link.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

bool socat_and_lrzsz() {
    return e2e::lrzsz_installed() && support::installed({"socat", "setsid"});
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// lrzsz's `rz` (its command line in `rz`) behind socat on the device
// `device`, in `dir`, with its standard error (the log of -vv) in `log`: the
// way a user runs it on a serial device. In a session of its own, so that
// cut() ends socat and rz together, leaving rz no time to tidy up.
class SocatRz {
  public:
    SocatRz(const std::string& device, const std::string& rz, const std::string& dir,
            const std::string& log) {
        int null = open("/dev/null", O_RDWR);
        pid_ = support::start_program(
            {"setsid", "socat", "-t", "0.1", device + ",raw,echo=0", "EXEC:" + rz}, dir, null, log);
        close(null);
    }
    ~SocatRz() {
        if (pid_ > 0) cut();
    }
    // The exit status, or -1 when it has not ended within `seconds`.
    int wait(double seconds) {
        int status = support::wait_program(pid_, seconds);
        pid_ = -1;
        return status;
    }
    // Stops socat and rz where they are, so that what is stored stays.
    void pause() { kill(-pid_, SIGSTOP); }
    void cut() {
        kill(-pid_, SIGKILL);
        support::wait_program(pid_, 10);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

bool clean_log(const std::string& log) {
    return log.find("Bad CRC") == std::string::npos && log.find("ERROR") == std::string::npos &&
           log.find("Retry") == std::string::npos;
}

// `sz -e` of 4 MiB into lrzsz's rz, ten runs, each side started first in
// turn. lrzsz logs no error, and it ends at once with the session: a
// receiver that started first has answered twice (at its start and to the
// ZRQINIT), and the sender goes on from where it is.
TEST(ZmodemSessionsE2E, EscapedSendsIntoLrzszKeepStep) {
    if (!socat_and_lrzsz()) GTEST_SKIP() << "lrzsz or socat is not installed";
    Zek z;
    std::string content = e2e::binary_content(4 << 20, 21);
    z.dir().write("f4m", content);
    ASSERT_TRUE(e2e::start_transfers(z, e2e::TRANSFER_PACE + "cd " + z.dir().path() + "\r"));
    for (int run = 0; run < 10; ++run) {
        bool rz_first = run % 2 == 0;
        SCOPED_TRACE(std::string("run ") + std::to_string(run) +
                     (rz_first ? ", rz first" : ", sz first"));
        TempDir to;
        std::string log = to.file("rz.log");
        std::unique_ptr<SocatRz> rz;
        if (rz_first) {
            rz = std::make_unique<SocatRz>(z.line_link(), "rz -vv", to.path(), log);
            usleep(300000);  // rz has sent its first ZRINIT
        }
        z.type("sz -e f4m\r");
        ASSERT_TRUE(z.expect("Sending with ZMODEM"));
        if (!rz_first) rz = std::make_unique<SocatRz>(z.line_link(), "rz -vv", to.path(), log);
        ASSERT_TRUE(z.expect("ZMODEM: 1 sent, 0 skipped, 0 failed", 60)) << z.unread();
        EXPECT_EQ(rz->wait(1.0), 0) << file_text(log);
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_TRUE(clean_log(file_text(log))) << file_text(log);
        EXPECT_TRUE(to.read("f4m") == content);
    }
    z.bye();
}

// The two ends of one line for sessions between two copies.
struct Ends {
    Zek& a;
    Zek& b;
};

// Sessions in a row of `sz -e` into `rz -y`, the direction and which side
// starts first changing as they go; each file arrives exact, and each
// session starts clean after the last one's end.
void sessions_in_a_row(Ends ends, int sessions) {
    for (int i = 0; i < sessions; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        Zek& sender = i % 2 == 0 ? ends.a : ends.b;
        Zek& receiver = i % 2 == 0 ? ends.b : ends.a;
        std::string content = e2e::binary_content(100000, 100 + static_cast<unsigned>(i));
        sender.dir().write("f100000", content);
        bool receiver_first = i % 4 < 2;
        Zek& first = receiver_first ? receiver : sender;
        Zek& second = receiver_first ? sender : receiver;
        first.type(receiver_first ? "rz -y\r" : "sz -e f100000\r");
        ASSERT_TRUE(first.expect(receiver_first ? "Receiving with ZMODEM" : "Sending with ZMODEM"));
        second.type(receiver_first ? "sz -e f100000\r" : "rz -y\r");
        ASSERT_TRUE(sender.expect("ZMODEM: 1 sent, 0 skipped, 0 failed", 60)) << sender.unread();
        ASSERT_TRUE(receiver.expect("ZMODEM: 1 received, 0 skipped, 0 failed", 60))
            << receiver.unread();
        ASSERT_TRUE(sender.expect("C>>"));
        ASSERT_TRUE(receiver.expect("C>>"));
        EXPECT_TRUE(receiver.dir().read("f100000") == content);
    }
}

void go_to_own_dir(Zek& z) {
    z.type("cd " + z.dir().path() + "\r");
    ASSERT_TRUE(z.expect("C>>"));
}

TEST(ZmodemSessionsE2E, SixteenEscapedSessionsInARowOverRawTcp) {
    Zek answerer({}, {{"ZEK_COM1", "listen:0,raw"}});
    int port = e2e::listening_port(answerer);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(answerer.expect("C>>"));
    answerer.type("set pause 10\rlisten\r");
    ASSERT_TRUE(answerer.expect("Waiting for call"));
    Zek caller({}, {{"ZEK_COM1", "tcp:127.0.0.1:" + std::to_string(port) + ",raw"}});
    ASSERT_TRUE(e2e::start_transfers(caller));
    ASSERT_TRUE(answerer.expect("Call Answered", 30)) << answerer.unread();
    answerer.type(e2e::TRANSFER_PACE);
    ASSERT_TRUE(answerer.expect("C>>"));
    ASSERT_NO_FATAL_FAILURE(go_to_own_dir(answerer));
    ASSERT_NO_FATAL_FAILURE(go_to_own_dir(caller));
    sessions_in_a_row({caller, answerer}, 16);
    caller.bye();
    answerer.bye();
}

// Two copies on the two ends of a socat pseudo-terminal pair, each opening
// its end as a device, as two programs on a null-modem cable.
TEST(ZmodemSessionsE2E, SixteenEscapedSessionsInARowOverAPseudoTerminalPair) {
    if (!support::installed({"socat", "setsid"})) GTEST_SKIP() << "socat is not installed";
    TempDir work;
    std::string end_a = work.file("a"), end_b = work.file("b");
    int null = open("/dev/null", O_RDWR);
    pid_t pair = support::start_program(
        {"socat", "PTY,raw,echo=0,link=" + end_a, "PTY,raw,echo=0,link=" + end_b}, "", null);
    close(null);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((file_size(end_a) < 0 || file_size(end_b) < 0) && std::chrono::steady_clock::now() < end)
        usleep(10000);
    {
        Zek a({}, {{"ZEK_COM1", end_a}});
        Zek b({}, {{"ZEK_COM1", end_b}});
        ASSERT_TRUE(e2e::start_transfers(a));
        ASSERT_TRUE(e2e::start_transfers(b));
        ASSERT_NO_FATAL_FAILURE(go_to_own_dir(a));
        ASSERT_NO_FATAL_FAILURE(go_to_own_dir(b));
        sessions_in_a_row({a, b}, 16);
        b.bye();
        a.bye();
    }
    support::kill_program(pair);
}

// The far end of a pty:PATH line is cut midway through a send (socat and
// lrzsz's rz end at once): the send fails and says why, counting only what
// the receiver confirmed; nothing of the old stream is left for the next
// program on the line, so lrzsz's rz -r then resumes the file to its exact end.
TEST(ZmodemSessionsE2E, CutOnAPseudoTerminalThenLrzszResumes) {
    if (!socat_and_lrzsz()) GTEST_SKIP() << "lrzsz or socat is not installed";
    TempDir work;
    std::string link = work.file("line");
    Zek z({}, {{"ZEK_COM1", "pty:" + link}});
    std::string content = e2e::binary_content(16 << 20, 22);
    z.dir().write("big", content);
    ASSERT_TRUE(e2e::start_transfers(z, e2e::TRANSFER_PACE + "cd " + z.dir().path() + "\r"));
    TempDir to;
    {
        SocatRz rz(link, "rz", to.path(), to.file("first.log"));
        z.type("sz big\r");
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (file_size(to.file("big")) < (256 << 10) && std::chrono::steady_clock::now() < end)
            usleep(500);
        rz.pause();
        rz.cut();
    }
    long kept = file_size(to.file("big"));
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, static_cast<long>(content.size())) << "the cut came too late";
    ASSERT_TRUE(z.expect("`big' failed: carrier lost; ", 30)) << z.unread();
    ASSERT_TRUE(z.expect(" bytes confirmed"));
    ASSERT_TRUE(z.expect("C>>"));
    // What the receiver confirmed is at most what it stored.
    std::string shown = z.screen();
    std::size_t at = shown.rfind("carrier lost; ") + 14;
    EXPECT_LE(std::stol(shown.substr(at)), kept);
    // The line holds nothing of the old stream for the next program.
    int far = e2e::open_raw(link);
    ASSERT_GE(far, 0);
    usleep(100000);
    char buf[4096];
    EXPECT_LE(read(far, buf, sizeof buf), 0);
    close(far);
    SocatRz resume(link, "rz -r -vv", to.path(), to.file("second.log"));
    z.type("sz big\r");
    ASSERT_TRUE(z.expect("ZMODEM: 1 sent, 0 skipped, 0 failed", 60)) << z.unread();
    EXPECT_EQ(resume.wait(10), 0) << file_text(to.file("second.log"));
    EXPECT_TRUE(clean_log(file_text(to.file("second.log")))) << file_text(to.file("second.log"));
    EXPECT_TRUE(to.read("big") == content);
    z.bye();
}

// What a far end's session start leaves on terminal mode's screen: lrzsz's
// sz shows only the "rz" and CR it sends before its header; lrzsz's rz,
// waiting, shows only the hint, however often it sends its header.
TEST(ZmodemSessionsE2E, AutoStartShowsNoHeaderBytes) {
    if (!e2e::lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from;
    from.write("auto.bin", e2e::binary_content(20000, 23));
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("cd " + z.dir().path() + "\r");
    ASSERT_TRUE(z.expect("C>>"));
    z.type("term\r");
    ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
    {
        e2e::LinePeer sz(line, {"sz", "-q", "auto.bin"}, from.path());
        ASSERT_TRUE(z.expect("rz\r\r\nZMODEM receive started by the far end\r\n", 30))
            << z.unread();
        ASSERT_TRUE(z.expect("ZMODEM: 1 received, 0 skipped, 0 failed\r\n", 60)) << z.unread();
        EXPECT_EQ(sz.wait(), 0);
    }
    EXPECT_TRUE(z.dir().read("auto.bin") == from.read("auto.bin"));
    {
        e2e::LinePeer rz(line, {"rz", "-q"}, from.path());
        const std::string hint =
            "\r\n[the far end waits for a ZMODEM send: the stop key then S sends]\r\n";
        ASSERT_TRUE(z.expect(hint, 30)) << z.unread();
        usleep(300000);
        e2e::write_all(line, "still here\r\n");
        ASSERT_TRUE(z.expect("still here")) << z.unread();
    }
    std::string screen = z.screen();
    std::size_t banner = screen.find(e2e::TERM_BANNER);
    ASSERT_NE(banner, std::string::npos);
    std::string seen = screen.substr(banner + e2e::TERM_BANNER.size());
    std::size_t end = seen.find("still here");
    ASSERT_NE(end, std::string::npos);
    seen.resize(end);
    std::size_t summary = seen.find("ZMODEM: 1 received, 0 skipped, 0 failed\r\n");
    ASSERT_NE(summary, std::string::npos) << seen;
    // Before the receive: the far end's "rz" and CR, then the notice.
    EXPECT_EQ(seen.substr(0, seen.find("\r\nZMODEM receive")), "rz\r");
    // After it: the hint alone.
    std::string after =
        seen.substr(summary + std::string("ZMODEM: 1 received, 0 skipped, 0 failed\r\n").size());
    EXPECT_EQ(after, "\r\n[the far end waits for a ZMODEM send: the stop key then S sends]\r\n");
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    e2e::hang_up_and_leave(z, line);
}

}  // namespace
