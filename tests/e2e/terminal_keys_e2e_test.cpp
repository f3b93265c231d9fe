// The escape keys of terminal mode as a user meets them: the list the stop
// key then ? shows, files sent from terminal mode to lrzsz by the protocol
// its request asks for, a receiver's request carried over to the prompt, and
// the hint about colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::Zek;

const std::string STOP = "\x1f";

// The program in terminal mode on its line; `line` is the far end.
void start_in_term(Zek& z, int& line) {
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type("term\r");
    ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
}

TEST(TerminalKeysE2E, BannerSaysHowToLeaveAndWhereTheKeysAre) {
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(start_in_term(z, line));
    EXPECT_NE(z.screen().find("Stop key twice leaves; stop key then ? lists the keys"),
              std::string::npos);
    z.type(STOP + "?");
    ASSERT_TRUE(z.expect("Escape keys: the stop key ^_, then\r\n"));
    for (const char* shown :
         {"^_  leave terminal mode", "B   send a BREAK", "S   send files", "R   receive files",
          "C   capture on or off", "L   log on or off", "D   display", "T   timestamps",
          "no key for a second: ^_ itself goes to the far end"})
        EXPECT_TRUE(z.expect(shown)) << shown;
    // Nothing of the list went to the line: the next key is the first byte there.
    z.type("x");
    std::string got;
    ASSERT_TRUE(e2e::read_until(line, got, "x"));
    EXPECT_EQ(got, "x");
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    e2e::hang_up_and_leave(z, line);
}

// The stop key then S: the names, then the protocol lrzsz's request asks for.
struct SendCase {
    const char* name;
    std::vector<std::string> receiver;  // the far end's command
    const char* chosen;                 // what the program says it chose
    bool padded;                        // XMODEM keeps whole blocks
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class SendFromTerminal : public e2e::LrzszCases<SendCase> {};

TEST_P(SendFromTerminal, FileArrivesAndTerminalModeGoesOn) {
    const SendCase& c = GetParam();
    TempDir far;
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(start_in_term(z, line));
    const std::string content = e2e::binary_content(5000, 3);
    z.dir().write("board.bin", content);
    std::vector<std::string> argv = c.receiver;
    LinePeer peer(line, argv, far.path());
    // The request shows in terminal mode before the user acts on it.
    if (std::string(c.chosen) == "ZMODEM")
        ASSERT_TRUE(z.expect("[the far end waits for a ZMODEM send: the stop key then S sends]"));
    else
        ASSERT_TRUE(z.expect("C"));
    z.type(STOP + "S");
    ASSERT_TRUE(z.expect("Send which files? "));
    z.type(z.dir().file("board.bin") + "\r");
    ASSERT_TRUE(z.expect(std::string("The far end waits for ") + c.chosen));
    ASSERT_TRUE(
        z.expect(std::string("[") + c.chosen + " send complete; back in terminal mode]", 60))
        << z.unread() << peer.errors();
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    EXPECT_EQ(far.read(c.padded ? "out.bin" : "board.bin"),
              c.padded ? e2e::padded(content) : content);
    // Still terminal mode: a key goes to the line.
    z.type("k");
    std::string got;
    EXPECT_TRUE(e2e::read_until(line, got, "k"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    e2e::hang_up_and_leave(z, line);
}

const SendCase SEND_CASES[] = {
    {"ymodem_to_rb", {"rb", "-q"}, "YMODEM", false},
    {"zmodem_to_rz", {"rz", "-q"}, "ZMODEM", false},
    {"xmodem_crc_to_rx", {"rx", "-c", "-q", "out.bin"}, "YMODEM", true},
};
INSTANTIATE_TEST_SUITE_P(TerminalKeysE2E, SendFromTerminal, ::testing::ValuesIn(SEND_CASES));

// The stop key then R: the protocol asked for, then a batch from lrzsz's sb.
TEST(TerminalKeysE2E, ReceiveFromTerminalModeAsksTheProtocol) {
    if (!e2e::lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir far, here;
    Zek z({}, {}, here.path());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(start_in_term(z, line));
    far.write("report.txt", "the board's report\n");
    LinePeer peer(line, {"sb", "-q", "report.txt"}, far.path());
    z.type(STOP + "R");
    ASSERT_TRUE(z.expect("Receive by Y)MODEM X)MODEM Z)MODEM ? "));
    z.type("y");
    ASSERT_TRUE(z.expect("[YMODEM receive complete; back in terminal mode]", 60))
        << z.unread() << peer.errors();
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    EXPECT_EQ(here.read("report.txt"), "the board's report\n");
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    e2e::hang_up_and_leave(z, line);
}

// A receiver that asked while terminal mode ran still waits at the prompt:
// sb starts on that request at once, long before the receiver asks again.
TEST(TerminalKeysE2E, RequestSeenInTerminalModeStartsTheSendAtThePrompt) {
    if (!e2e::lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir far;
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(start_in_term(z, line));
    z.dir().write("notes.txt", "a few notes\n");
    LinePeer peer(line, {"rb", "-q"}, far.path());
    ASSERT_TRUE(z.expect("C"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    auto start = std::chrono::steady_clock::now();
    z.type("sb " + z.dir().file("notes.txt") + "\r");
    ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread() << peer.errors();
    // rb asks again only after seconds; a send that waited for that would
    // take that long. The bound is far above what the transfer itself takes.
    EXPECT_LT(e2e::seconds_since(start), 3.0);
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    EXPECT_EQ(far.read("notes.txt"), "a few notes\n");
    e2e::hang_up_and_leave(z, line);
}

// The hint comes with the first escape sequence, once in a run of the program.
TEST(TerminalKeysE2E, ColourHintShowsOnce) {
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(start_in_term(z, line));
    const std::string hint =
        "[The far end sends colours or screen codes: set display ansi shows them]";
    e2e::write_all(line, "plain text\r\n");
    ASSERT_TRUE(z.expect("plain text\r\n"));
    EXPECT_EQ(z.screen().find(hint), std::string::npos);
    e2e::write_all(line, "\x1b[1;33mwarning\x1b[0m\r\n");
    ASSERT_TRUE(z.expect(hint));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("term\r");
    ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
    e2e::write_all(line, "\x1b[1;31merror\x1b[0m\r\nEND\r\n");
    ASSERT_TRUE(z.expect("END\r\n"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    const std::string& screen = z.screen();
    EXPECT_EQ(screen.find(hint), screen.rfind(hint));
    e2e::hang_up_and_leave(z, line);
}

}  // namespace
