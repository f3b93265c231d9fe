// Runs nobody watches and far ends that are not quite standard, as a cron
// job or a login script meets them: a scripted board on a pseudo-terminal
// and on raw TCP, commands piped in, NUL and BREAK, raw and refusing
// callers, and a tcp: call that finds out what its server speaks.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "harness.h"
#include "tcp_peer.h"
#include "tcp_server.h"

namespace {

using e2e::NetPeer;
using e2e::TcpServer;
using e2e::TempDir;
using e2e::Zek;
using Clock = std::chrono::steady_clock;

using e2e::seconds_since;

using e2e::Job;
using e2e::run_piped;

// A board's login, played on the line's far end: the prompt, the name, a
// wrong password, and the board hangs up.
void board_refuses_login(int fd) {
    e2e::write_all(fd, "\r\nlogin: ");
    std::string got;
    e2e::read_until(fd, got, "ann\r", 20);
    e2e::write_all(fd, "\r\nLogin incorrect\r\n");
}

// The board refuses the login and hangs up: the script ends soon after,
// with the status it gives when rxwait fails.
void board_hangs_up_on(Zek& z, int board) {
    board_refuses_login(board);
    auto hung_up = Clock::now();
    close(board);
    EXPECT_EQ(z.wait_exit(20), 3);
    EXPECT_LT(seconds_since(hung_up), 10.0);
}

const std::string LOGIN_SCRIPT =
    "set pause 10\n"
    "if !rxwait : 5000; bye 4; fi\n"
    "term ann\n"
    "if !rxwait > 5000; bye 3; fi\n"
    "bye\n";

// The limit (5000 units, about 43 s at this pause) is far beyond the test's
// wait: only the hang-up can end the wait in time.
TEST(UnattendedE2E, LoginScriptEndsWithItsStatusWhenTheBoardHangsUpOnAPty) {
    TempDir dir;
    dir.write("login.scr", LOGIN_SCRIPT);
    Zek z({dir.file("login.scr")});
    int board = z.open_line();
    ASSERT_GE(board, 0);
    board_hangs_up_on(z, board);
    EXPECT_NE(z.screen().find("rxwait: the far end hung up"), std::string::npos);
}

TEST(UnattendedE2E, LoginScriptEndsWithItsStatusWhenTheBoardHangsUpOnRawTcp) {
    TempDir dir;
    dir.write("login.scr", LOGIN_SCRIPT);
    TcpServer server;
    ASSERT_TRUE(server.listening());
    Zek z({dir.file("login.scr")}, {{"ZEK_COM1", server.line(",raw")}});
    int board = server.accept();
    ASSERT_GE(board, 0);
    board_hangs_up_on(z, board);
}

TEST(UnattendedE2E, RxwaitWithATimeLimitReturnsFalse) {
    Zek z;
    int board = z.open_line();
    ASSERT_GE(board, 0);
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"", "\r\nC>>"},
        {"set pause 10\r", "\r\nC>>"},
        {"if !rxwait > 50; echo gave up; fi\r", "rxwait: no character within the time limit"},
        {"", "gave up\r\n"},  // after about 0.4 s
    }));
    z.type("if rxwait > 2000; echo matched; fi\r");
    ASSERT_TRUE(z.expect("fi\r\n"));  // the command runs: the line is read from here on
    e2e::write_all(board, "ok>");
    ASSERT_TRUE(z.expect("ok>"));
    ASSERT_TRUE(z.expect("matched\r\n"));
    z.bye();
    close(board);
}

// The far end says hello and closes before the character comes: rxwait
// ends at once, without limit given, and the next command runs.
TEST(UnattendedE2E, ClosedFarEndEndsRxwaitAtOnce) {
    TempDir dir;
    TcpServer server;
    ASSERT_TRUE(server.listening());
    std::thread board([&server] {
        int fd = server.accept();
        if (fd < 0) return;
        e2e::write_all(fd, "hello\r\n");
        close(fd);
    });
    auto start = Clock::now();
    Job job = run_piped("rxwait >\nbye 4\n", server.line(",raw"), dir);
    board.join();
    EXPECT_EQ(job.status, 4) << job.output;
    EXPECT_LT(seconds_since(start), 20.0);
    EXPECT_NE(job.output.find("hello"), std::string::npos);
    EXPECT_NE(job.output.find("rxwait: the far end hung up"), std::string::npos);
}

// Nobody sends: the receive fails, its question takes Abort by itself, and
// the next line is a command, not an answer.
TEST(UnattendedE2E, FailedReceiveInPipedCommandsLeavesTheNextLine) {
    TempDir dir;
    Job job = run_piped("set pause 5\nrn news.bin\necho next line runs\nbye 7\n", "pty", dir);
    EXPECT_EQ(job.status, 7) << job.output;
    EXPECT_NE(job.output.find(
                  "Retry Ignore Abort ? Abort (not asked: the keys come from a pipe or file)"),
              std::string::npos)
        << job.output;
    EXPECT_NE(job.output.find("next line runs"), std::string::npos) << job.output;
    EXPECT_EQ(job.output.find("Invalid command"), std::string::npos) << job.output;
}

TEST(UnattendedE2E, FailedReceiveGivesTheJobItsStatus) {
    TempDir dir;
    Job job = run_piped("set pause 5\nif !rn news.bin; bye 2; fi\nbye\n", "pty", dir);
    EXPECT_EQ(job.status, 2) << job.output;
}

// A name that matches nothing fails at once, without a session that waits
// for a receiver, and the lines typed behind it still run.
TEST(UnattendedE2E, MissingFileFailsAtOnceAndTheNextLinesRun) {
    for (const char* command : {"sz", "sb", "sn"}) {
        SCOPED_TRACE(command);
        Zek z;
        ASSERT_TRUE(z.expect("C>>"));
        auto begun = std::chrono::steady_clock::now();
        z.type(std::string("if !") + command + " nothing.bin; echo failed; fi\recho kept\r");
        ASSERT_TRUE(z.expect("failed\r\n", 5)) << z.unread();
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        EXPECT_LT(took, 1.0) << z.screen();
        ASSERT_TRUE(z.expect("kept\r\n", 5)) << z.unread();
        z.bye();
    }
}

TEST(UnattendedE2E, CtrlAtReachesTheFarEndAsNul) {
    Zek z;
    int board = z.far_end_in_term();
    ASSERT_GE(board, 0);
    z.type(std::string("a\0b", 3));
    std::string got;
    EXPECT_TRUE(e2e::read_until(board, got, "b", 10));
    EXPECT_EQ(got, std::string("a\0b", 3));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
    close(board);
}

// A pseudo-terminal pair opened as a serial port: tcsendbreak succeeds on
// its end (a pseudo-terminal carries no break condition to read back). The
// program's own pseudo-terminal line refuses, as a raw TCP line does.
TEST(UnattendedE2E, BreakOnAPortAndRefusedOnThePtyLine) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    {
        Zek z({}, {{"ZEK_COM1", name}});
        ASSERT_TRUE(z.expect("\r\nC>>"));
        z.type("if brk; echo break sent; fi\r");
        ASSERT_TRUE(z.expect("break sent\r\n"));
        z.bye();
    }
    close(slave);
    close(master);
    Zek z;
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("if !brk; echo refused; fi\r");
    ASSERT_TRUE(z.expect("This line cannot send a BREAK"));
    ASSERT_TRUE(z.expect("refused\r\n"));
    z.bye();
}

// The stop key and B in terminal mode: IAC BRK on a telnet call, after the
// keys typed before it; a refusal on a raw call.
TEST(UnattendedE2E, BreakKeyOnTelnetAndRawCalls) {
    for (const std::string suffix : {",telnet", ",raw"}) {
        SCOPED_TRACE(suffix);
        TcpServer server;
        ASSERT_TRUE(server.listening());
        Zek z({}, {{"ZEK_COM1", server.line(suffix)}});
        int far = server.accept();
        ASSERT_GE(far, 0);
        ASSERT_TRUE(z.expect("\r\nC>>"));
        ASSERT_NO_FATAL_FAILURE(z.start_term());
        z.type("x\x1f");
        z.type("b");
        std::string got;
        if (suffix == ",telnet") {
            EXPECT_TRUE(e2e::read_until(far, got, "x\xff\xf3", 10)) << got;
        } else {
            EXPECT_TRUE(z.expect("This line cannot send a BREAK"));
            EXPECT_TRUE(e2e::read_until(far, got, "x", 10));
            EXPECT_EQ(got, "x");
        }
        ASSERT_NO_FATAL_FAILURE(z.leave_term());
        z.bye();
        close(far);
    }
}

using e2e::ANSWER_SCRIPT;

// The program on a listening line, started with an answering script in a
// directory of its own; port is the one it announced, or -1.
struct AnsweringHost {
    AnsweringHost(const std::string& com1, const std::string& script)
        : written((dir.write("answer.scr", script), true)),
          zek({"answer.scr"}, {{"ZEK_COM1", com1}}, dir.path()),
          port(e2e::start_host(zek)) {}
    // A call to it; -1 when it announced no port.
    int dial() const { return port > 0 ? e2e::tcp_dial(port) : -1; }
    TempDir dir;
    bool written;  // the script is in place before the program starts
    Zek zek;
    int port;
};

// Callers as nc sends them: with -C (CR LF) and without (a bare LF), and
// the CR NUL of some terminals. Each ends one line, and the byte after a CR
// is looked at even when it comes in the next piece. (Each line waits for
// the prompt: keys typed ahead during output are another matter.)
TEST(UnattendedE2E, RawCallersLineEnds) {
    AnsweringHost host("listen:0,raw", ANSWER_SCRIPT);
    ASSERT_GT(host.port, 0);
    Zek& z = host.zek;
    NetPeer caller(host.dial(), false);
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    const std::string lines[] = {"echo -n A\n",
                                 "cd\n",
                                 "echo two\r\n",
                                 "echo three\r",
                                 std::string("\0echo four\r", 11),
                                 std::string("\0echo five\r\n", 12)};
    const char* const shown[] = {"A", "C:\\", "two\r\n", "three\r\n", "four\r\n", "five\r\n"};
    for (int i = 0; i < 6; ++i) {
        caller.type(lines[i]);
        ASSERT_TRUE(caller.expect(shown[i])) << caller.all();
        ASSERT_TRUE(caller.expect("\r\nC=>")) << caller.all();
    }
    EXPECT_EQ(caller.all().find("Invalid command"), std::string::npos) << caller.all();
    EXPECT_EQ(caller.all().find("^J"), std::string::npos);
    z.type("q");
    EXPECT_EQ(z.wait_exit(), 0);
}

// A telnet client of our own that refuses every option (it echoes for
// itself and works in line mode), or takes the echo, binary and
// suppress-go-ahead and acknowledges their withdrawal. It keeps the raw
// bytes too, commands and all.
class TelnetClient {
  public:
    TelnetClient(int fd, bool accepting) : fd_(fd), accepting_(accepting) {}
    ~TelnetClient() { close(fd_); }
    const std::string& raw() const { return raw_; }
    void send_text(const std::string& text) { e2e::write_all(fd_, text); }
    // Data until `text` shows (commands answered with refusals).
    bool expect(const std::string& text, double seconds = 20) {
        auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        while (data_.find(text, mark_) == std::string::npos) {
            if (Clock::now() >= end) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            unsigned char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            raw_.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
            take(buf, static_cast<std::size_t>(n));
        }
        mark_ = data_.find(text, mark_) + text.size();
        return true;
    }
    const std::string& data() const { return data_; }

  private:
    // WILL gets DO, DO gets WILL, for the options taken; everything else,
    // and every withdrawal, gets the refusal or acknowledgement.
    void answer(unsigned char verb, unsigned char option) {
        bool take = accepting_ && (option == 0 || option == 3 || (option == 1 && verb == 0xfb));
        char reply = 0;
        if (verb == 0xfb) reply = take ? '\xfd' : '\xfe';
        if (verb == 0xfc) reply = '\xfe';
        if (verb == 0xfd) reply = take ? '\xfb' : '\xfc';
        if (verb == 0xfe) reply = '\xfc';
        e2e::write_all(fd_, std::string{'\xff', reply, static_cast<char>(option)});
    }
    void take(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char b = p[i];
            if (verb_ != 0) {
                answer(verb_, b);
                verb_ = 0;
            } else if (iac_) {
                iac_ = false;
                if (b >= 0xfb && b <= 0xfe) verb_ = b;
                if (b == 0xff) data_ += '\xff';
            } else if (b == 0xff) {
                iac_ = true;
            } else {
                data_ += static_cast<char>(b);
            }
        }
    }
    int fd_;
    bool accepting_;
    std::string raw_;
    std::string data_;
    std::size_t mark_ = 0;
    bool iac_ = false;
    unsigned char verb_ = 0;
};

TEST(UnattendedE2E, TelnetClientRefusingEchoSeesEachKeyOnce) {
    AnsweringHost host("listen:0", ANSWER_SCRIPT);
    ASSERT_GT(host.port, 0);
    Zek& z = host.zek;
    TelnetClient caller(host.dial(), false);
    ASSERT_TRUE(caller.expect("\r\nC=>"));  // the refusals are sent ahead of the keys
    caller.send_text("echo zebra\r\n");
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    ASSERT_TRUE(z.expect("echo zebra"));  // the host's screen keeps its copy
    EXPECT_EQ(caller.data().find("echo zebra"), std::string::npos) << caller.data();
    EXPECT_EQ(caller.data().find("zebra"), std::string::npos)
        << "echo writes its text on the host's screen only";
    caller.send_text("cd\r\n");
    ASSERT_TRUE(caller.expect("C:\\")) << caller.data();
    z.type("q");
    EXPECT_EQ(z.wait_exit(), 0);
}

// A telnet caller chatting with the host in terminal mode types with its
// own echo (WONT ECHO), and gets the program's echo back at the prompt.
TEST(UnattendedE2E, TelnetEchoFollowsTheMode) {
    AnsweringHost host("listen:0", "set pause 10\nlisten\nset pause 1150\nterm\nremote\n");
    ASSERT_GT(host.port, 0);
    Zek& z = host.zek;
    TelnetClient caller(host.dial(), true);
    ASSERT_TRUE(z.expect("to Quit"));
    const std::string wont_echo("\xff\xfc\x01", 3), will_echo("\xff\xfb\x01", 3);
    caller.expect("no such text", 1);  // the negotiation settles
    EXPECT_NE(caller.raw().find(wont_echo), std::string::npos);
    caller.send_text("hi host");
    ASSERT_TRUE(z.expect("hi host"));
    z.type(e2e::STOP_TWICE);
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    EXPECT_NE(caller.raw().find(will_echo, caller.raw().find(wont_echo)), std::string::npos);
    caller.send_text("cd\r\n");
    ASSERT_TRUE(caller.expect("cd\r\n"));  // echoed again by the line editor
    z.type("q");
    EXPECT_EQ(z.wait_exit(), 0);
}

// XMODEM from a server that speaks no telnet, dialled without a suffix: the
// call stays raw, so every 0xFF arrives as data.
TEST(UnattendedE2E, DownloadFromRawAndTelnetServersWithoutSuffix) {
    for (bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "telnet server" : "raw server");
        TempDir host, far;
        const std::string data = e2e::transfer_pattern(12);
        far.write("data.bin", data);
        TcpServer server;
        ASSERT_TRUE(server.listening());
        Zek z({}, {{"ZEK_COM1", server.line()}}, host.path());
        ASSERT_TRUE(z.expect("connected (raw unless the far end speaks telnet)"));
        int fd = server.accept();
        ASSERT_GE(fd, 0);
        // A telnet server opens with its offers, as telnetd does.
        if (telnet) e2e::write_all(fd, std::string("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03", 9));
        NetPeer board(fd, telnet);
        ASSERT_TRUE(z.expect("\r\nC>>"));
        // The line is read, and the far end's first bytes looked at, when
        // the receive starts.
        z.type("rn got.bin\r");
        ASSERT_TRUE(board.transfer({"sx", "data.bin"}, far.path()));
        ASSERT_TRUE(z.expect("Transfer complete"));
        EXPECT_EQ(host.read("got.bin"), data);
        const char* notice = telnet ? "the far end speaks telnet; so does the call"
                                    : "the far end speaks no telnet; the call is raw";
        EXPECT_NE(z.screen().find(notice), std::string::npos);
        if (telnet) {
            EXPECT_TRUE(board.binary());
        }
        z.bye();
    }
}

}  // namespace
