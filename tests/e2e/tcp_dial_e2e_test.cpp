// Calls placed over TCP as a user meets them: the program dials a server on
// loopback at start, shows and captures what it sends in terminal mode and
// sends it a file; a call that fails is reported once and DTR calls again;
// SIGTERM ends the program while a call waits for its answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// A loopback port whose queue of calls is full, so that a further call's
// connect waits unanswered: the listener takes one waiting call and holds it.
class FullQueue {
  public:
    FullQueue() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&sa), len) != 0 ||
            listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        port_ = ntohs(sa.sin_port);
        waiting_ = socket(AF_INET, SOCK_STREAM, 0);
        if (waiting_ >= 0 && connect(waiting_, reinterpret_cast<sockaddr*>(&sa), len) != 0)
            port_ = 0;
    }
    ~FullQueue() {
        if (waiting_ >= 0) close(waiting_);
        if (listener_ >= 0) close(listener_);
    }
    FullQueue(const FullQueue&) = delete;
    FullQueue& operator=(const FullQueue&) = delete;
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int waiting_ = -1;
    int port_ = 0;
};

// SIGTERM while the call at start waits for an answer (the wait lasts 10 s)
// ends the program at once.
TEST(TcpDialE2E, SigtermEndsTheProgramWhileItsCallWaitsForAnAnswer) {
    FullQueue queue;
    ASSERT_NE(queue.port(), 0);
    Zek z({}, {{"ZEK_COM1", "tcp:127.0.0.1:" + std::to_string(queue.port())}});
    z.expect("a screen that stays blank while the call waits", 1.0);
    ASSERT_TRUE(z.running()) << z.screen();
    auto start = std::chrono::steady_clock::now();
    kill(z.pid(), SIGTERM);
    EXPECT_EQ(z.wait_exit(30), 0);
    EXPECT_LT(e2e::seconds_since(start), 5.0);
}

}  // namespace
