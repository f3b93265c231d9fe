// A far end that goes away during term is told on the local screen once,
// after its last bytes; keys typed meanwhile are refused with a word, not sent
// into the dead line; terminal mode goes on, and a far end that comes back
// gets the keys again. Over the pseudo-terminal line and a TCP call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "tcp_server.h"

namespace {

using e2e::Zek;

const std::string LOST = "\r\n*** Carrier lost ***\r\n";
const std::string REFUSED = "\r\n*** No carrier: keys are not sent ***\r\n";

TEST(TerminalHangupE2E, PtyFarEndClosingIsToldAndComingBackIsToo) {
    Zek z;
    int far = z.far_end_in_term();
    ASSERT_GE(far, 0);
    e2e::write_all(far, "goodbye");
    close(far);
    ASSERT_TRUE(z.expect("goodbye" + LOST));
    z.type("abc");
    ASSERT_TRUE(z.expect(REFUSED));
    z.type("def");
    usleep(200000);
    EXPECT_EQ(z.unread(), "");  // told once
    far = z.open_line();
    ASSERT_GE(far, 0);
    ASSERT_TRUE(z.expect("\r\n*** Carrier back ***\r\n"));
    z.type("ok\r");
    std::string got;
    ASSERT_TRUE(e2e::read_until(far, got, "ok\r"));
    EXPECT_EQ(got, "ok\r");  // nothing typed while it was gone
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
    close(far);
}

TEST(TerminalHangupE2E, TcpFarEndClosingIsTold) {
    e2e::TcpServer server;
    ASSERT_TRUE(server.listening());
    Zek z({}, {{"ZEK_COM1", server.line(",raw")}});
    int call = server.accept();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(z.expect("C>>"));
    ASSERT_NO_FATAL_FAILURE(z.start_term());
    e2e::write_all(call, "connection closed by foreign host");
    close(call);
    ASSERT_TRUE(z.expect("connection closed by foreign host" + LOST));
    z.type("x");
    ASSERT_TRUE(z.expect(REFUSED));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
}

}  // namespace
