// The helpers the tests stand on tell the truth: a peer program's status is
// its own (a transfer test that reads 0 for a killed peer would pass on a
// failure), a wait that runs out ends the program, a socket pair carries the
// program's input and output, loopback calls connect, and file times set are
// the times read, and a wait on a program that has ended sleeps.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "harness.h"
#include "support/file_times.h"
#include "support/net_peer.h"
#include "support/peer_program.h"
#include "support/sockets.h"

namespace {

using e2e::TempDir;

struct StatusCase {
    std::vector<std::string> argv;
    int status;
};

TEST(TestSupport, PeerProgramTellsHowItEnded) {
    const StatusCase cases[] = {
        {{"sh", "-c", "exit 0"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -9 $$"}, 128 + 9},
        {{"zek-no-such-program"}, 127},
    };
    TempDir dir;
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.argv.back());
        support::PeerProgram p(c.argv, dir.path());
        EXPECT_EQ(p.wait(10), c.status);
    }
}

TEST(TestSupport, WaitThatRunsOutEndsTheProgram) {
    TempDir dir;
    support::PeerProgram p({"sleep", "30"}, dir.path());
    EXPECT_EQ(p.wait(0.2), -1);
    EXPECT_EQ(p.wait(), -1);  // already collected: no second wait on anything
}

TEST(TestSupport, PeerProgramTalksOnTheSocketPairAndWritesErrorsToAFile) {
    TempDir dir;
    support::PeerProgram p({"sh", "-c", "cat; echo oops >&2"}, dir.path());
    support::send_all(p.sock(), "through and back\n");
    shutdown(p.sock(), SHUT_WR);
    bool closed = false;
    EXPECT_EQ(support::read_bytes(p.sock(), 1000, &closed), "through and back\n");
    EXPECT_TRUE(closed);
    EXPECT_EQ(p.wait(10), 0);
    EXPECT_EQ(p.errors(), "oops\n");
}

// After the program has ended its terminal reads as hung up at once; a wait
// for text that never comes still sleeps rather than turning on it.
TEST(TestSupport, ExpectAfterTheProgramEndedWaitsWithoutSpinning) {
    e2e::Zek z({"--version"});
    ASSERT_EQ(z.wait_exit(), 0);
    double before = e2e::cpu_seconds(getpid());
    EXPECT_FALSE(z.expect("never shown", 1.0));
    EXPECT_LT(e2e::cpu_seconds(getpid()) - before, 0.5);  // a spin takes the whole second
}

// A call that was never made or was hung up: its waits sleep their time.
TEST(TestSupport, NetPeerWithoutACallWaitsWithoutSpinning) {
    support::NetPeer none(-1, false);
    double before = e2e::cpu_seconds(getpid());
    EXPECT_FALSE(none.expect("never shown", 1.0));
    EXPECT_LT(e2e::cpu_seconds(getpid()) - before, 0.5);  // a spin takes the whole second
    EXPECT_FALSE(none.expect_close(0.1));
}

TEST(TestSupport, InstalledNeedsEveryProgram) {
    EXPECT_TRUE(support::installed({"sh"}));
    EXPECT_FALSE(support::installed({"sh", "zek-no-such-program"}));
}

TEST(TestSupport, LoopbackCallCarriesBytesBothWaysAndTellsTheClose) {
    int port = 0;
    int server = support::tcp_serve(port);
    ASSERT_GE(server, 0);
    ASSERT_GT(port, 0);
    int caller = support::tcp_dial(port);
    ASSERT_GE(caller, 0);
    int answered = support::tcp_accept(server, 5000);
    ASSERT_GE(answered, 0);
    support::send_all(caller, "ring");
    EXPECT_EQ(support::read_bytes(answered, 4), "ring");
    support::send_all(answered, "hello");
    close(answered);
    bool closed = false;
    EXPECT_EQ(support::read_bytes(caller, 100, &closed), "hello");
    EXPECT_TRUE(closed);
    close(caller);
    EXPECT_EQ(support::tcp_accept(server, 0), -1);  // nobody else called
    close(server);
}

TEST(TestSupport, FileTimesSetAreTheTimesRead) {
    TempDir dir;
    dir.write("f", "x");
    support::set_mtime(dir.file("f"), 1500000000);
    EXPECT_EQ(support::mtime_of(dir.file("f")), 1500000000);
    std::tm tm{};  // 5 March 1985, 14:30:04 local time
    tm.tm_year = 85;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 30;
    tm.tm_sec = 4;
    tm.tm_isdst = -1;
    support::set_local_mtime(dir.file("f"), 1985, 3, 5, 14, 30, 4);
    EXPECT_EQ(support::mtime_of(dir.file("f")), std::mktime(&tm));
    EXPECT_EQ(support::mtime_of(dir.file("missing")), -1);
    // A link's own time is set, not its target's.
    ASSERT_EQ(symlink(dir.file("f").c_str(), dir.file("link").c_str()), 0);
    support::set_mtime(dir.file("link"), 1000000000);
    EXPECT_EQ(support::mtime_of(dir.file("f")), std::mktime(&tm));
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
}

}  // namespace
