// A telnet server of the test's own script, called by the program: it asks
// for the window size, the terminal type and the speed, and hears them as
// the program's terminal and settings have them; a resize in terminal mode
// sends the new size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "tcp_server.h"

namespace {

using e2e::TcpServer;
using e2e::Zek;

const std::string IAC = "\xff", SB = IAC + "\xfa", SE = IAC + "\xf0";
const std::string WILL = IAC + "\xfb", DO = IAC + "\xfd";
const std::string NAWS = "\x1f", TTYPE = "\x18", TSPEED = "\x20";
const std::string SEND(1, '\x01'), IS(1, '\0');

std::string size_bytes(int columns, int rows) {
    return {static_cast<char>(columns >> 8), static_cast<char>(columns & 0xff),
            static_cast<char>(rows >> 8), static_cast<char>(rows & 0xff)};
}

TEST(TelnetTerminalE2E, ServerHearsSizeTypeAndSpeed) {
    TcpServer server;
    ASSERT_TRUE(server.listening());
    Zek z({}, {{"ZEK_COM1", server.line(",telnet")}, {"TERM", "xterm-256color"}});
    z.set_window_size(100, 30);
    int far = server.accept();
    ASSERT_GE(far, 0);
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("baud 9600; set display ansi; term\r");
    ASSERT_TRUE(z.expect(e2e::TERM_BANNER));

    e2e::write_all(far, DO + NAWS + DO + TTYPE + DO + TSPEED + SB + TTYPE + SEND + SE + SB +
                            TSPEED + SEND + SE);
    const std::string speed = SB + TSPEED + IS + "9600,9600" + SE;
    std::string heard;
    ASSERT_TRUE(e2e::read_until(far, heard, speed)) << heard;
    EXPECT_NE(heard.find(WILL + NAWS), std::string::npos);
    EXPECT_NE(heard.find(SB + NAWS + size_bytes(100, 30) + SE), std::string::npos);
    EXPECT_NE(heard.find(WILL + TTYPE), std::string::npos);
    EXPECT_NE(heard.find(SB + TTYPE + IS + "xterm-256color" + SE), std::string::npos);
    EXPECT_NE(heard.find(WILL + TSPEED), std::string::npos);

    // The user's window changes: the server hears the new size at once.
    z.set_window_size(132, 43);
    heard.clear();
    EXPECT_TRUE(e2e::read_until(far, heard, SB + NAWS + size_bytes(132, 43) + SE)) << heard;

    // In caret display the terminal shows no sequence: its type is dumb.
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("set display caret; term\r");
    ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
    e2e::write_all(far, SB + TTYPE + SEND + SE);
    heard.clear();
    EXPECT_TRUE(e2e::read_until(far, heard, SB + TTYPE + IS + "dumb" + SE)) << heard;
    close(far);
}

}  // namespace
