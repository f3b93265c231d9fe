// Messages that once ran together, each now on a line of its own, as the
// screens show them: an answered question at the way out, the start of a
// caller's transfer on the host's screen and on the caller's, and the host's
// help followed by its message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::Zek;
using Caller = e2e::NetPeer;

using e2e::serve_caller;

// The capture's question on the way out ends its line: the shell's own
// prompt that follows the program begins a line of its own.
TEST(MessagesE2E, QuestionAtTheWayOutEndsItsLine) {
    Zek z;
    int far = z.far_end_capturing(z.dir().file("cap.log"));
    ASSERT_GE(far, 0);
    e2e::write_all(far, "kept text");
    ASSERT_TRUE(z.expect("kept text"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("bye\r");
    ASSERT_TRUE(z.expect("bye\r\nSave Capture buffer first Y/N ? ")) << z.unread();
    z.type("y");
    EXPECT_EQ(z.wait_exit(), 0);
    const std::string& s = z.screen();
    const std::string tail = "\r\nSave Capture buffer first Y/N ? Yes\r\n";
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail) << s;
    EXPECT_EQ(z.dir().read("cap.log"), "kept text");
    close(far);
}

// A caller's sz: the host's screen names the protocol on a line after the
// start message, and the caller's screen gets the ZMODEM start after a
// newline, not over the message.
TEST(MessagesE2E, CallersTransferStartsOnALineOfItsOwn) {
    e2e::TempDir files;
    files.write("f.txt", "for the caller\n");
    Zek z({}, {}, files.path());
    Caller c(z.open_line(), false);
    ASSERT_NO_FATAL_FAILURE(serve_caller(z, c));
    c.type("sz f.txt\r");
    ASSERT_TRUE(
        z.expect("sz f.txt\r\n\r\nStart your receive mode now...\r\nSending with ZMODEM\r\n"))
        << z.unread();
    ASSERT_TRUE(
        c.expect("sz f.txt\r\n\r\nStart your receive mode now...\r\nrz\r**\x18"
                 "B00"))
        << c.unread(0.5);
    c.type(std::string(8, '\x18'));  // the caller cancels
    ASSERT_TRUE(z.expect("C=>"));
}

// The host's help and then its message: each on its own line.
TEST(MessagesE2E, HostHelpThenMessage) {
    Zek z;
    Caller c(z.open_line(), false);
    ASSERT_NO_FATAL_FAILURE(serve_caller(z, c));
    z.type("?");
    ASSERT_TRUE(z.expect("\r\nRemote Echo Message Quit ?-Help\r\n")) << z.unread();
    EXPECT_NE(z.screen().find("C=>\r\nRemote Echo Message Quit ?-Help\r\n"), std::string::npos);
    z.type("m");
    ASSERT_TRUE(z.expect("\r\n**** Message from HOST ****\r\n\aEnter Message : ")) << z.unread();
    // Right after the caller's prompt: a newline, then the message.
    EXPECT_EQ(c.unread(0.5), "\r\n**** Message from HOST ****\r\n\a");
    z.type("soon\r");
    ASSERT_TRUE(c.expect("soon"));
    z.type("r");
    ASSERT_TRUE(z.expect("C>>"));
}

}  // namespace
