// Calls placed over TCP as a user meets them: the program dials a server on
// loopback at start, shows and captures what it sends in terminal mode and
// sends it a file; a call that fails is reported once and DTR calls again.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "tcp_peer.h"
#include "tcp_server.h"

namespace {

using e2e::NetPeer;
using e2e::TcpServer;
using e2e::TempDir;
using e2e::Zek;

TEST(TcpDialE2E, TerminalModeCaptureAndSendingAFile) {
    TempDir host, far;
    const std::string data = e2e::transfer_pattern(10);
    host.write("data.bin", data);
    TcpServer server;
    ASSERT_TRUE(server.listening());
    Zek z({}, {{"ZEK_COM1", server.line(",telnet")}}, host.path());
    ASSERT_TRUE(z.expect("Line: " + server.line(",telnet") + ", connected (telnet)\r\n"));
    NetPeer remote(server.accept(), true);  // a telnet server of our own
    ASSERT_GE(remote.fd(), 0);
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"", "\r\nC>>"},
        {"cap open cap.txt\r", "\r\nC>>"},
        {"cap on\r", "Capture ON\r\n"},
    }));
    ASSERT_NO_FATAL_FAILURE(z.start_term());

    remote.unread(0.5);  // the far end answers the program's offers
    EXPECT_TRUE(remote.binary());
    const std::string welcome = "Welcome to the far end\r\nlogin: ";
    remote.type(welcome);
    ASSERT_TRUE(z.expect(welcome));
    z.type("ann\r");
    ASSERT_TRUE(remote.expect("ann\r"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    ASSERT_NO_FATAL_FAILURE(z.close_capture_saving());
    EXPECT_EQ(host.read("cap.txt"), welcome);

    z.type("sn data.bin\r");
    ASSERT_TRUE(remote.transfer({"rx", "got.bin"}, far.path()));
    ASSERT_TRUE(z.expect("Transfer complete"));
    EXPECT_EQ(far.read("got.bin"), data);

    z.type("quit\r");  // quit drops DTR: the call is hung up
    EXPECT_TRUE(remote.expect_close());
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(TcpDialE2E, FailedCallIsReportedOnceAndRaisingDtrCallsAgain) {
    TcpServer server;
    ASSERT_TRUE(server.listening());
    server.stop();  // nobody answers there now
    Zek z({}, {{"ZEK_COM1", server.line()}});
    ASSERT_TRUE(z.expect("Cannot open the line " + server.line() + ": Connection refused\r\n"));
    ASSERT_NO_FATAL_FAILURE(z.play({{"", "\r\nC>>"}, {"mdm\r", "DCD = off"}}));
    EXPECT_EQ(z.screen().find("Cannot open", z.screen().find("Cannot open") + 1),
              std::string::npos);

    ASSERT_TRUE(server.restart());
    z.type("mdm on\r");
    NetPeer remote(server.accept(), false);
    ASSERT_GE(remote.fd(), 0);
    ASSERT_NO_FATAL_FAILURE(z.play({{"", "\r\nC>>"}, {"mdm\r", "DCD = on"}}));

    // The far end hangs up while terminal mode waits on the line: the
    // carrier is lost and the program sleeps, it does not spin.
    ASSERT_NO_FATAL_FAILURE(z.start_term());
    remote.type("bye now\r\n");
    ASSERT_TRUE(z.expect("bye now"));
    remote.hang_up();
    // Half a second of CPU in 1.5 s (50 of the kernel's 100 ticks a second).
    EXPECT_LT(e2e::cpu_used(z.pid(), 0.3, 1.5), 0.5)
        << "the program spins after the far end closed";
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("mdm\r");
    ASSERT_TRUE(z.expect("DCD = off"));
    z.bye();
}

}  // namespace
