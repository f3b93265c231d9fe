// The user changes in the middle of a line: a caller who hangs up, or whom
// the host releases, while a line of the caller's is still running. Nothing
// of the caller's may then run as the host, the host's shell starts afresh,
// the host's keys get in while a caller's command runs, and a caller's
// bytes never drive the host's terminal. Over TCP, raw and telnet.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::NetPeer;
using e2e::TempDir;
using e2e::Zek;

// The ring confirmation is shortened; the host's own alias holds a secret.
const std::string ANSWER_SCRIPT = "alias bbs term hunter2-password\nset pause 10\nlisten\nremote\n";

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The program on a listening line, answering one caller with the script.
class HostSession : public ::testing::TestWithParam<bool> {
  protected:
    HostSession()
        : z({"answer.scr"}, {{"ZEK_COM1", GetParam() ? "listen:0" : "listen:0,raw"}},
            prepare(host)) {}

    static const std::string& prepare(TempDir& dir) {
        dir.write("answer.scr", ANSWER_SCRIPT);
        return dir.path();
    }

    // Dials the program and waits for the caller's prompt.
    void call() {
        int port = e2e::start_host(z);
        ASSERT_GT(port, 0);
        caller = std::make_unique<NetPeer>(e2e::tcp_dial(port), GetParam());
        ASSERT_TRUE(z.expect("\r\nCall Answered\r\n"));
        ASSERT_TRUE(caller->expect("\r\nC=>")) << caller->all();
    }

    // The host's shell answers again as the local user.
    void host_prompt() {
        ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
        z.type("echo host-here\r");
        ASSERT_TRUE(z.expect("host-here\r\n")) << z.unread();
        ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    }

    std::string touch_line() const { return "dos /usr/bin/touch " + pwned + "\r"; }

    TempDir host;
    Zek z;
    std::unique_ptr<NetPeer> caller;
    std::string pwned = host.file("PWNED");
};

// The three ways the call ended inside the caller's line, as reported.
TEST_P(HostSession, HangUpAtMessageRunsNothingMoreOfTheLine) {
    call();
    caller->type("msg;" + touch_line());
    ASSERT_TRUE(caller->expect("Enter Message : ")) << caller->all();
    caller->hang_up();
    ASSERT_TRUE(z.expect("*****  CARRIER LOST  *****")) << z.unread();
    host_prompt();
    EXPECT_FALSE(exists(pwned));
    EXPECT_EQ(z.screen().find("not allowed"), std::string::npos);
}

TEST_P(HostSession, ReleaseAtMessageRunsNothingMoreOfTheLine) {
    call();
    caller->type("msg;" + touch_line());
    ASSERT_TRUE(caller->expect("Enter Message : ")) << caller->all();
    ASSERT_TRUE(z.expect("**** Message from REMOTE ****"));
    z.type("r");
    ASSERT_TRUE(caller->expect("*****  HOST GOING OFF LINE   *****")) << caller->all();
    host_prompt();
    EXPECT_FALSE(exists(pwned));
}

TEST_P(HostSession, HangUpAtThePauseRunsNothingMoreOfTheLine) {
    call();
    // Ctrl-S right behind the line: the listing's first key check pauses.
    caller->type("dir;" + touch_line() + "\x13");
    ASSERT_TRUE(z.expect("dir;dos")) << z.unread();
    caller->unread(0.3);
    caller->hang_up();
    ASSERT_TRUE(z.expect("*****  CARRIER LOST  *****")) << z.unread();
    host_prompt();
    EXPECT_FALSE(exists(pwned));
}

// Blocks the caller left open, skipping included, are not the host's.
TEST_P(HostSession, HostRunsItsCommandsAfterReleaseWhateverTheCallerLeftOpen) {
    call();
    caller->type("while rem; if rem; end\r");
    ASSERT_TRUE(caller->expect("Blocks nested deeper than 1000")) << caller->all();
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("fi; if !rem\r");  // and skipping from there on
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("echo caller-ran\r");
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    EXPECT_EQ(caller->all().find("\r\ncaller-ran\r\n"), std::string::npos);
    z.type("r");
    ASSERT_TRUE(z.expect("\r\nC>>")) << z.unread();
    z.type("if rem; echo host-true; else echo host-false; fi\r");
    ASSERT_TRUE(z.expect("host-true\r\n")) << z.unread();
    host_prompt();
    EXPECT_EQ(z.screen().find("\r\nhost-false\r\n"), std::string::npos);
}

// The host's aliases and its last line are not the caller's to see.
TEST_P(HostSession, CallerSeesOnlyItsOwnAliasesAndRecallLine) {
    call();
    caller->type("\x12\r");  // Ctrl-R at the first prompt
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("alias mine echo m\r");
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("alias\r");
    ASSERT_TRUE(caller->expect("mine => echo m\r\n")) << caller->all();
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("unalias bbs\r");
    ASSERT_TRUE(caller->expect("alias doesn't exist")) << caller->all();
    // The host's name answers as a missing one: the caller's own is made,
    // and the host's neither runs for the caller nor is replaced.
    caller->type("bbs\r");
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("alias bbs echo mine-bbs\r");
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("bbs\r");
    ASSERT_TRUE(z.expect("\r\nmine-bbs\r\n")) << z.unread();  // echo shows on the host's screen
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("alias off\r");
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    EXPECT_EQ(caller->all().find("hunter2"), std::string::npos) << caller->all();
    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.type("alias\r");
    ASSERT_TRUE(z.expect("bbs => term hunter2-password\r\n")) << z.unread();
    ASSERT_TRUE(z.expect("\r\nC>>"));
    EXPECT_EQ(z.unread().find("mine =>"), std::string::npos);  // the caller's went with the call
}

// A caller who reads slowly does not hold off the host's release key.
TEST_P(HostSession, ReleaseIsAnsweredDuringASlowCallersListing) {
    std::string big;
    for (int i = 0; big.size() < 8u << 20; ++i) big += "line " + std::to_string(i) + " of text\n";
    host.write("big.txt", big);
    call();
    int fd = caller->fd();
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    caller->type("type big.txt\r");
    std::atomic<bool> reading{true};
    std::thread slow([fd, &reading] {
        char buf[256];
        while (reading) {
            if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(z.expect("line 2000 of text")) << z.unread();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the socket fills
    auto pressed = std::chrono::steady_clock::now();
    z.type("r");
    bool released = z.expect("*****  HOST GOING OFF LINE   *****", 30);
    double took = e2e::seconds_since(pressed);
    reading = false;
    slow.join();
    ASSERT_TRUE(released);
    // Loosely: it was minutes; the bound only tells a wait for the caller apart.
    EXPECT_LT(took, 5.0);
    host_prompt();
    EXPECT_EQ(z.screen().find("line 800000 of text"), std::string::npos);  // the listing stopped
}

// In host mode the caller's Ctrl-C is the key that stops a loop, and the
// host's release key gets in while one runs without output.
TEST_P(HostSession, CallersCtrlCStopsALoopAndTheHostsKeysGetIn) {
    call();
    caller->type("while rem; end; echo after-loop\r");
    caller->unread(0.3);
    caller->type("\x03");
    ASSERT_TRUE(caller->expect("after-loop\r\n")) << caller->all();
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    caller->type("while rem; end\r");
    caller->unread(0.3);
    z.type("r");
    ASSERT_TRUE(caller->expect("*****  HOST GOING OFF LINE   *****")) << caller->all();
    host_prompt();
}

// C1 controls, raw and as UTF-8, from the caller's typing and echo.
TEST_P(HostSession, CallersC1ControlsReachTheHostsScreenVisibly) {
    call();
    caller->type(
        "echo a\xC2\x9B"
        "31mb\x9B"
        "c\x85"
        "d\r");
    ASSERT_TRUE(caller->expect("\r\nC=>"));
    ASSERT_TRUE(z.expect("M-^[31mbM-^[cM-^Ed")) << z.unread();
    for (char c : {'\x9B', '\x85'}) EXPECT_EQ(z.screen().find(c), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(RawAndTelnet, HostSession, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Telnet" : "Raw"; });

}  // namespace
