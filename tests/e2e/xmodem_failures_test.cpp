// Transfers whose far end goes away: each ends with the retries, the
// Retry/Ignore/Abort question and the program back at its prompt, and the
// file is not reported as received.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::Zek;

// A tick of 10 ms at the default pause of 115 here: the ten attempts at a
// block take about four seconds. A far end that never answers needs no real
// sender's pace, so it may go faster still.
std::string fast(int pause = 115) {
    return "set pause " + std::to_string(pause) + "\r";
}

TEST(XmodemFailuresE2E, SenderThatStopsMidFile) {
    if (!support::installed({"sx"})) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from;
    from.write("big", e2e::binary_content(400000, 4));
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line, fast()));
    z.type("rn " + z.dir().file("part") + "\r");
    ASSERT_TRUE(z.expect("Waiting to receive"));
    {
        LinePeer sx(line, {"sx", "-q", "big"}, from.path());
        ASSERT_TRUE(z.expect("<  51>.", 60)) << z.unread();
    }  // the sender is gone
    ASSERT_TRUE(z.expect("Timeout  Error 9", 60)) << z.unread();
    ASSERT_TRUE(z.expect("Retry Ignore Abort ? ", 30));
    z.type("a");
    ASSERT_TRUE(z.expect("a\r\n"));
    ASSERT_TRUE(z.expect("\r\n\r\nAborting.\a\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(z.screen().find("Transfer complete"), std::string::npos);
    // What came stays, in order, beside the name, which it never takes.
    std::string part = z.dir().read("part.part");
    EXPECT_GT(part.size(), 0u);
    EXPECT_TRUE(part == from.read("big").substr(0, part.size()));
    EXPECT_FALSE(access(z.dir().file("part").c_str(), F_OK) == 0);
    e2e::hang_up_and_leave(z, line);
}

TEST(XmodemFailuresE2E, ReceiverThatNeverAnswers) {
    Zek z;
    z.dir().write("f", "nobody wants this");
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line, fast(10)));  // a far end that says nothing
    z.type("sn " + z.dir().file("f") + "\r");
    ASSERT_TRUE(z.expect("Waiting to send"));
    ASSERT_TRUE(z.expect("Timeout on sector ACK.  attempt 5", 60)) << z.unread();
    ASSERT_TRUE(z.expect("Retry Ignore Abort ? ", 30));
    z.type("a");
    ASSERT_TRUE(z.expect("No ACKnowledgment of sector, aborting\r\n\a\a"));
    ASSERT_TRUE(z.expect("C>>"));
    // What reached the line: the block six times, then the cancel.
    std::string got;
    e2e::read_until(line, got, std::string(3, '\x18'), 10);
    EXPECT_EQ(got.size(), 6 * 132 + 3);
    e2e::hang_up_and_leave(z, line);
}

}  // namespace
