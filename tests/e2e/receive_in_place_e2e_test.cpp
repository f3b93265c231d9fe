// Nothing received is lost and nothing is replaced before it is whole: a
// receive writes beside the file and puts it in place only when it succeeded,
// so an abort leaves an existing file exactly as it was (a full disk:
// hardening_disk_test.cpp); one
// batch never writes two files under one cut name; and one press of the
// stop key at "Waiting to send" brings the Retry/Ignore/Abort question.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::Zek;

const std::string ORIGINAL = "the file that was here first\n";

TEST(ReceiveInPlaceE2E, SuccessReplacesTheFile) {
    if (!support::installed({"sx"})) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from;
    std::string content = e2e::binary_content(3000, 7);
    from.write("keep.txt", content);
    Zek z;
    z.dir().write("keep.txt", ORIGINAL);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("rn " + z.dir().file("keep.txt") + "\r");
    ASSERT_TRUE(z.expect("Waiting to receive"));
    LinePeer sx(line, {"sx", "-q", "keep.txt"}, from.path());
    ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread();
    EXPECT_EQ(sx.wait(), 0);
    EXPECT_TRUE(z.dir().read("keep.txt") == e2e::padded(content));
    EXPECT_FALSE(access(z.dir().file("keep.txt.part").c_str(), F_OK) == 0);
    e2e::hang_up_and_leave(z, line);
}

TEST(ReceiveInPlaceE2E, AbortLeavesTheExistingFileUnchanged) {
    Zek z;
    z.dir().write("keep.txt", ORIGINAL);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));  // a far end that sends nothing
    z.type("rn " + z.dir().file("keep.txt") + "\r");
    ASSERT_TRUE(z.expect("Waiting to receive"));
    z.type("\x1f");
    ASSERT_TRUE(z.expect("Retry Ignore Abort ? ", 30));
    z.type("a");
    ASSERT_TRUE(z.expect("Aborting.\a\r\n"));
    ASSERT_TRUE(z.expect("keep.txt' left as it was\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(z.dir().read("keep.txt"), ORIGINAL);
    EXPECT_FALSE(access(z.dir().file("keep.txt.part").c_str(), F_OK) == 0);
    e2e::hang_up_and_leave(z, line);
}

// Two names that cut to the same 15 characters become two files.
TEST(ReceiveInPlaceE2E, BatchNamesThatCutAlikeStayTwoFiles) {
    e2e::TwoCopies two;
    two.outgoing.write("verylongfilename-0001.txt", "first file\n");
    two.outgoing.write("verylongfilename-0002.txt", "second file\n");
    ASSERT_NO_FATAL_FAILURE(two.start());
    two.join();
    two.sender.type("sb *.txt\r");
    ASSERT_TRUE(two.sender.expect("Sending in Batch Mode"));
    two.receiver.type("rb\r");
    ASSERT_TRUE(two.receiver.expect("End of BATCH", 60)) << two.receiver.unread();
    ASSERT_TRUE(two.receiver.expect("C>>"));
    two.part();
    EXPECT_TRUE(two.incoming.read("verylongfilenam") == "first file\n");
    EXPECT_TRUE(two.incoming.read("verylongfilenam-2") == "second file\n");
    EXPECT_NE(two.receiver.screen().find("`verylongfilenam' came twice in this batch: this one is "
                                         "`verylongfilenam-2'"),
              std::string::npos);
    two.bye();
}

// The stop key pressed once while the sender waits for the receiver's first
// request brings the question at once, not after the start wait runs out.
TEST(ReceiveInPlaceE2E, OneStopKeyAtWaitingToSendAsks) {
    Zek z;
    z.dir().write("f", "nobody asks for this");
    int line = -1;  // the default pause: a 40 s start wait
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line, "\r"));
    z.type("sn " + z.dir().file("f") + "\r");
    ASSERT_TRUE(z.expect("Waiting to send"));
    usleep(100000);
    z.type("\x1f");
    ASSERT_TRUE(z.expect("Retry Ignore Abort ? ", 10)) << z.unread();
    z.type("a");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(z.screen().find("sector ACK"), std::string::npos);  // no block was sent
    e2e::hang_up_and_leave(z, line);
}

}  // namespace
