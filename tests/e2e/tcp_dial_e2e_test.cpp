// Calls placed over TCP as a user meets them: the program dials a server on
// loopback at start, shows and captures what it sends in terminal mode and
// sends it a file; a call that fails is reported once and DTR calls again.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::NetPeer;
using e2e::TempDir;
using e2e::Zek;

std::string tcp_line(int port) {
    return "tcp:127.0.0.1:" + std::to_string(port);
}

TEST(TcpDialE2E, TerminalModeCaptureAndSendingAFile) {
    TempDir host, far;
    const std::string data = e2e::transfer_pattern(10);
    host.write("data.bin", data);
    int port = 0;
    int server = e2e::tcp_serve(port);
    ASSERT_GE(server, 0);
    Zek z({}, {{"ZEK_COM1", tcp_line(port) + ",telnet"}}, host.path());
    ASSERT_TRUE(z.expect("Line: " + tcp_line(port) + ",telnet, connected (telnet)\r\n"));
    NetPeer remote(e2e::tcp_accept(server), true);  // a telnet server of our own
    ASSERT_GE(remote.fd(), 0);
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("cap open cap.txt\r");
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("cap on\r");
    ASSERT_TRUE(z.expect("Capture ON\r\n"));
    z.type("term\r");
    ASSERT_TRUE(z.expect("Terminal Mode. Press ^_ to Quit\r\n\r\n\a"));

    remote.unread(0.5);  // the far end answers the program's offers
    EXPECT_TRUE(remote.binary());
    const std::string welcome = "Welcome to the far end\r\nlogin: ";
    remote.type(welcome);
    ASSERT_TRUE(z.expect(welcome));
    z.type("ann\r");
    ASSERT_TRUE(remote.expect("ann\r"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("cap close\r");
    ASSERT_TRUE(z.expect("Save Capture buffer first Y/N ? "));
    z.type("y");
    ASSERT_TRUE(z.expect("\r\nC>>"));
    EXPECT_EQ(host.read("cap.txt"), welcome);

    z.type("sn data.bin\r");
    ASSERT_TRUE(remote.transfer({"rx", "got.bin"}, far.path()));
    ASSERT_TRUE(z.expect("Transfer complete"));
    EXPECT_EQ(far.read("got.bin"), data);

    z.type("quit\r");  // quit drops DTR: the call is hung up
    EXPECT_TRUE(remote.expect_close());
    EXPECT_EQ(z.wait_exit(), 0);
    close(server);
}

TEST(TcpDialE2E, FailedCallIsReportedOnceAndRaisingDtrCallsAgain) {
    int port = 0;
    int server = e2e::tcp_serve(port);
    ASSERT_GE(server, 0);
    close(server);  // nobody answers there now
    Zek z({}, {{"ZEK_COM1", tcp_line(port)}});
    ASSERT_TRUE(z.expect("Cannot open the line " + tcp_line(port) + ": Connection refused\r\n"));
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("mdm\r");
    ASSERT_TRUE(z.expect("DCD = off"));
    EXPECT_EQ(z.screen().find("Cannot open", z.screen().find("Cannot open") + 1),
              std::string::npos);

    server = e2e::tcp_serve(port);
    ASSERT_GE(server, 0);
    z.type("mdm on\r");
    NetPeer remote(e2e::tcp_accept(server), false);
    ASSERT_GE(remote.fd(), 0);
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("mdm\r");
    ASSERT_TRUE(z.expect("DCD = on"));

    // The far end hangs up while terminal mode waits on the line: the
    // carrier is lost and the program sleeps, it does not spin.
    z.type("term\r");
    ASSERT_TRUE(z.expect("to Quit"));
    remote.type("bye now\r\n");
    ASSERT_TRUE(z.expect("bye now"));
    remote.hang_up();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = e2e::cpu_ticks(z.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    long used = e2e::cpu_ticks(z.pid()) - before;
    EXPECT_LT(used, 50) << "the program spins after the far end closed";
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("mdm\r");
    ASSERT_TRUE(z.expect("DCD = off"));
    z.bye();
    close(server);
}

}  // namespace
