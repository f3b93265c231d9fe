// Calls answered over TCP as a dial-in host meets them: a start-up script
// listens, answers and hands the shell to the caller, who runs commands and
// moves files with XMODEM, over telnet and over raw TCP.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "support/peer_program.h"
#include "tcp_peer.h"

namespace {

using e2e::NetPeer;
using e2e::TempDir;
using e2e::Zek;

using e2e::ANSWER_SCRIPT;
using e2e::start_host;

// After a transfer the prompt may have gone to the transfer program with
// its last reply; an empty line brings a new one.
void fresh_prompt(NetPeer& caller) {
    caller.type("\r");
    ASSERT_TRUE(caller.expect("\r\nC=>")) << caller.all();
}

// The host takes the console back and hangs up; the caller is let go.
void release_and_hang_up(Zek& z, NetPeer& caller, int port) {
    z.type("r");
    EXPECT_TRUE(caller.expect(e2e::OFF_LINE));
    ASSERT_TRUE(z.expect("\r\nC>>"));
    // The host sits at its own prompt with the call still up: a second
    // caller is still turned away at once.
    NetPeer second(e2e::tcp_dial(port), false);
    EXPECT_TRUE(second.expect("The line is busy", 5));
    z.type("mdm off\r");
    EXPECT_TRUE(caller.expect_close());
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.bye();
}

TEST(TcpListenE2E, TelnetCallerRunsCommandsAndMovesFilesInBinary) {
    TempDir host, far;
    host.write("answer.scr", ANSWER_SCRIPT);
    const std::string down = e2e::transfer_pattern(24),
                      up = e2e::transfer_pattern(17).substr(5) + "end";
    host.write("down.bin", down);
    far.write("up.bin", up);
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0"}}, host.path());
    int port = start_host(z);
    ASSERT_GT(port, 0);

    NetPeer caller(e2e::tcp_dial(port), true);
    ASSERT_TRUE(z.expect("\r\nCall Answered\r\n"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    EXPECT_TRUE(caller.binary());
    caller.type("dir\r");
    ASSERT_TRUE(caller.expect("down    .bin")) << caller.all();
    ASSERT_TRUE(caller.expect("\r\nC=>"));

    caller.type("rn up.bin\r");
    ASSERT_TRUE(caller.expect("Start your send mode now..."));
    ASSERT_TRUE(caller.transfer({"sx", "up.bin"}, far.path()));
    fresh_prompt(caller);
    std::string got = host.read("up.bin");
    ASSERT_GE(got.size(), up.size());
    EXPECT_EQ(got.substr(0, up.size()), up);

    caller.type("sn down.bin\r");
    ASSERT_TRUE(caller.expect("Start your receive mode now..."));
    ASSERT_TRUE(caller.transfer({"rx", "down.bin"}, far.path()));
    fresh_prompt(caller);
    EXPECT_EQ(far.read("down.bin"), down);

    // One call at a time: a second caller hears the line is busy at once.
    NetPeer second(e2e::tcp_dial(port), false);
    EXPECT_TRUE(second.expect("The line is busy", 5));
    EXPECT_TRUE(second.expect_close(5));
    caller.type("dir\r");
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    release_and_hang_up(z, caller, port);
}

// A raw caller reaches the host through socat, which carries the call
// between TCP and the caller's own input and output, and uses lrzsz on it.
TEST(TcpListenE2E, RawCallerThroughSocatUsesLrzsz) {
    TempDir host, far;
    host.write("answer.scr", ANSWER_SCRIPT);
    const std::string down = e2e::transfer_pattern(9), up = e2e::transfer_pattern(12);
    host.write("down.bin", down);
    far.write("up.bin", up);
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0,raw"}}, host.path());
    int port = start_host(z);
    ASSERT_GT(port, 0);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    pid_t socat = support::start_program({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)},
                                         "", pair[1]);
    close(pair[1]);
    NetPeer caller(pair[0], false);
    ASSERT_TRUE(z.expect("\r\nCall Answered\r\n"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    caller.type("rn up.bin\r");
    ASSERT_TRUE(caller.expect("Start your send mode now..."));
    ASSERT_TRUE(caller.transfer({"sx", "up.bin"}, far.path()));
    fresh_prompt(caller);
    EXPECT_EQ(host.read("up.bin"), up);
    caller.type("sn down.bin\r");
    ASSERT_TRUE(caller.expect("Start your receive mode now..."));
    ASSERT_TRUE(caller.transfer({"rx", "down.bin"}, far.path()));
    fresh_prompt(caller);
    EXPECT_EQ(far.read("down.bin"), down);

    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.type("mdm off\r");
    EXPECT_TRUE(caller.expect_close());  // the hang-up reaches socat, which ends
    int status = support::wait_program(socat, 10);
    EXPECT_TRUE(status >= 0 && status < 128);  // it ended of itself, not by a signal
    z.bye();
}

TEST(TcpListenE2E, CallerWhoLeavesWhileItRingsGivesNoCarrierThenTheNextCallIsAnswered) {
    TempDir host;
    host.write("answer.scr", ANSWER_SCRIPT);
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0"}}, host.path());
    int port = start_host(z);
    ASSERT_GT(port, 0);
    { NetPeer gone(e2e::tcp_dial(port), true); }
    ASSERT_TRUE(z.expect("     Phone rang but no carrier detected\a"));
    ASSERT_TRUE(z.expect("\rWaiting for call - "));

    NetPeer caller(e2e::tcp_dial(port), true);
    ASSERT_TRUE(z.expect("\r\nCall Answered\r\n"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    release_and_hang_up(z, caller, port);
}

}  // namespace
