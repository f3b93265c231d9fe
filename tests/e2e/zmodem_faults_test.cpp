// ZMODEM over a bad line: a relay that drops, flips, repeats and delays
// bytes, adds noise, and once stalls for longer than the timeouts. Every
// transfer arrives exactly (after ZRPOS retries) or fails with a message;
// none is reported received that differs. A line cut in the middle leaves a
// file that rz -r completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <thread>

#include "fault_relay.h"
#include "harness.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::Zek;

// ZMODEM's noise is a header's start; the way back is hit a quarter as
// often; one stall past the timeouts after 150000 bytes.
const e2e::FaultPlan ZMODEM_FAULTS{
    "*\x18"
    "A\x7f",
    0.25, 150000};

// A tick of 10 ms: a header may take a second, a subpacket half a second.
const std::string PACE = "set pause 115\r";

void start(Zek& z, const std::string& dir) {
    ASSERT_TRUE(e2e::start_transfers(z, PACE + "cd " + dir + "\r"));
}

// What the receiver's screen says of one file, checked against the file.
void judge(const Zek& receiver, const std::string& got, const std::string& sent) {
    bool reported =
        receiver.screen().find("ZMODEM: 1 received, 0 skipped, 0 failed") != std::string::npos;
    if (reported) {
        EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
    } else {
        EXPECT_NE(receiver.screen().find("failed"), std::string::npos) << receiver.screen();
        EXPECT_TRUE(got == sent.substr(0, got.size()));  // what is kept is a true beginning
    }
}

constexpr double HIT = 0.08;  // chance that a piece of 4 KiB is damaged

// Returns whether the file arrived (else it failed as it should). `sz` is
// the sender's command word, with its options.
bool between_copies(unsigned seed, const std::string& sz = "sz") {
    std::string content = e2e::binary_content(400000, seed);
    e2e::TwoCopies two;
    two.outgoing.write("noisy.bin", content);
    two.start(PACE);
    if (::testing::Test::HasFatalFailure()) return false;
    e2e::FaultRelay relay(two.sender_line, two.receiver_line, seed, HIT, ZMODEM_FAULTS);
    two.receiver.type("rz\r");
    EXPECT_TRUE(two.receiver.expect("Receiving with ZMODEM"));
    two.sender.type(sz + " noisy.bin\r");
    EXPECT_TRUE(two.receiver.expect("ZMODEM: ", 120)) << two.receiver.unread();
    EXPECT_TRUE(two.receiver.expect("C>>"));
    EXPECT_TRUE(two.sender.expect("ZMODEM: ", 60)) << two.sender.unread();
    relay.stop();
    judge(two.receiver, two.incoming.read("noisy.bin"), content);
    return two.receiver.screen().find("ZMODEM: 1 received") != std::string::npos;
}

TEST(ZmodemFaultsE2E, BetweenCopiesOverABadLine1) {
    EXPECT_TRUE(between_copies(1));  // this seed's damage is survivable
}

TEST(ZmodemFaultsE2E, BetweenCopiesOverABadLine2) {
    between_copies(2);
}

TEST(ZmodemFaultsE2E, BetweenCopiesOverABadLine3) {
    between_copies(3);
}

// Every control character escaped: the escapes themselves are damaged too.
TEST(ZmodemFaultsE2E, EscapedBetweenCopiesOverABadLine) {
    between_copies(7, "sz -e");
    between_copies(8, "sz -e");
}

TEST(ZmodemFaultsE2E, LrzszSzToRzOverABadLine) {
    if (!support::installed({"sz"})) GTEST_SKIP() << "lrzsz is not installed";
    for (unsigned seed = 4; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        TempDir from;
        std::string content = e2e::binary_content(300000, seed);
        from.write("noisy.bin", content);
        Zek receiver;
        ASSERT_NO_FATAL_FAILURE(start(receiver, receiver.dir().path()));
        int line = receiver.open_line();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        receiver.type("rz\r");
        ASSERT_TRUE(receiver.expect("Receiving with ZMODEM"));
        {
            e2e::FaultRelay relay(pair[0], line, seed, HIT, ZMODEM_FAULTS);
            LinePeer sz(pair[1], {"sz", "-q", "noisy.bin"}, from.path());
            ASSERT_TRUE(receiver.expect("ZMODEM: ", 120)) << receiver.unread() << sz.errors();
            sz.wait(30);
        }
        judge(receiver, receiver.dir().read("noisy.bin"), content);
        close(pair[0]);
        close(pair[1]);
        close(line);
    }
}

// The program's sz (with `options`) into lrzsz's rz over the bad line.
void sz_to_lrzsz_over_a_bad_line(const std::string& options, unsigned seed) {
    TempDir to;
    std::string content = e2e::binary_content(300000, seed);
    Zek sender;
    sender.dir().write("noisy.bin", content);
    ASSERT_NO_FATAL_FAILURE(start(sender, sender.dir().path()));
    int line = sender.open_line();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    {
        e2e::FaultRelay relay(line, pair[0], seed, HIT, ZMODEM_FAULTS);
        LinePeer rz(pair[1], {"rz", "-q"}, to.path());
        sender.type("sz " + options + "noisy.bin\r");
        ASSERT_TRUE(sender.expect("ZMODEM: ", 120)) << sender.unread();
        bool sent =
            sender.screen().find("ZMODEM: 1 sent, 0 skipped, 0 failed") != std::string::npos;
        // lrzsz's rz may wait a long time for the rest of a session that failed.
        int status = rz.wait(sent ? 30 : 5);
        if (sent) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(to.read("noisy.bin") == content);
        }
    }
    close(pair[0]);
    close(pair[1]);
    close(line);
}

TEST(ZmodemFaultsE2E, SzToLrzszRzOverABadLine) {
    if (!support::installed({"rz"})) GTEST_SKIP() << "lrzsz is not installed";
    sz_to_lrzsz_over_a_bad_line("", 6);
}

TEST(ZmodemFaultsE2E, EscapedSzToLrzszRzOverABadLine) {
    if (!support::installed({"rz"})) GTEST_SKIP() << "lrzsz is not installed";
    sz_to_lrzsz_over_a_bad_line("-e ", 12);
}

// The line goes dead midway: the receiver gives up and keeps what came
// beside the file's name; a second run with resume completes it and puts it
// in place.
TEST(ZmodemFaultsE2E, CutLineLeavesAFileThatResumeCompletes) {
    std::string content = e2e::binary_content(600000, 9);
    e2e::TwoCopies two;
    two.outgoing.write("cut.bin", content);
    // Short timeouts: both sides give up on the dead line within seconds.
    ASSERT_NO_FATAL_FAILURE(two.start("set pause 10\r"));
    Zek &sender = two.sender, &receiver = two.receiver;
    {
        e2e::FaultRelay relay(two.sender_line, two.receiver_line, 1, 0.0, ZMODEM_FAULTS);
        relay.cut_after = 250000;
        receiver.type("rz\r");
        ASSERT_TRUE(receiver.expect("Receiving with ZMODEM"));
        sender.type("sz cut.bin\r");
        ASSERT_TRUE(receiver.expect("ZMODEM: 0 received, 0 skipped, 1 failed", 120))
            << receiver.unread();
        ASSERT_TRUE(sender.expect("ZMODEM: 0 sent, 0 skipped, 1 failed", 120)) << sender.unread();
        ASSERT_TRUE(receiver.expect("C>>"));
        ASSERT_TRUE(sender.expect("C>>"));
    }
    std::string part = two.incoming.read("cut.bin.part");
    EXPECT_FALSE(access(two.incoming.file("cut.bin").c_str(), F_OK) == 0);
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), content.size());
    EXPECT_TRUE(part == content.substr(0, part.size()));
    two.join();
    receiver.type("rz -r\r");
    ASSERT_TRUE(receiver.expect("Receiving with ZMODEM"));
    sender.type("sz cut.bin\r");
    ASSERT_TRUE(receiver.expect("Resuming `cut.bin' at " + std::to_string(part.size()), 60))
        << receiver.unread();
    ASSERT_TRUE(receiver.expect("ZMODEM: 1 received, 0 skipped, 0 failed", 60))
        << receiver.unread();
    two.part();
    EXPECT_TRUE(two.incoming.read("cut.bin") == content);
    EXPECT_FALSE(access(two.incoming.file("cut.bin.part").c_str(), F_OK) == 0);
}

}  // namespace
