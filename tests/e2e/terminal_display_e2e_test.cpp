// Terminal mode's displays in build/zek, with a scripted far end on its line
// and the user's side read byte for byte: screen sequences pass through only
// in pass-through, hostile ones never reach the screen raw in either display,
// a sequence dribbled a byte at a time is judged whole; local echo and the
// line-end settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

using e2e::Zek;

using e2e::STOP_TWICE;
using e2e::TERM_BANNER;
const std::string E = "\x1b";

// A session on the default line: the far end opened, terminal mode entered
// after `settings`.
struct Session {
    explicit Session(const std::string& settings)
        : far(z.far_end_after(settings + (settings.empty() ? "" : "; ") + "term\r", TERM_BANNER)) {}
    Zek z;
    int far;

    ~Session() {
        if (far >= 0) close(far);
    }
    // What the screen shows for `data` from the far end, up to the end mark.
    std::string shown_for(const std::string& data) {
        std::size_t start = z.screen().size() - z.unread().size();
        e2e::write_all(far, data + "<END>");
        if (!z.expect("<END>")) return "(timed out) " + z.unread();
        std::size_t end = z.screen().size() - z.unread().size() - 5;
        return z.screen().substr(start, end - start);
    }
    // Leaves terminal mode; what the screen shows on the way to the prompt.
    std::string leave() {
        std::size_t start = z.screen().size() - z.unread().size();
        z.type(STOP_TWICE);
        if (!z.expect("C>>")) return "(timed out)";
        std::size_t end = z.screen().size() - z.unread().size();
        return z.screen().substr(start, end - start);
    }
};

// Colours, cursor movement and a full-screen redraw as a remote editor sends them.
const std::string SCREEN_WORK = E + "[?1049h" + E + "[H" + E + "[2J" + E + "[1;31mred" + E +
                                "[0m " + E + "[38;5;33mblue" + E + "[m" + E + "[10;5H" + E +
                                "[Kline" + E + "[3;20r" + E + "[2L" + E + "[?25l" + E + "[?25h" +
                                E + "[?1049l\r\n";

TEST(TerminalDisplayE2E, ScreenSequencesInCaretFormByDefault) {
    Session s("");
    ASSERT_GE(s.far, 0);
    std::string caret;
    for (char c : SCREEN_WORK) caret += c == '\x1b' ? std::string("^[") : std::string(1, c);
    EXPECT_EQ(s.shown_for(SCREEN_WORK), caret);
    EXPECT_EQ(s.leave().find('\x1b'), std::string::npos);  // nothing to put back
}

TEST(TerminalDisplayE2E, ScreenSequencesPassThroughUnchanged) {
    Session s("set display ansi");
    ASSERT_GE(s.far, 0);
    EXPECT_EQ(s.shown_for(SCREEN_WORK), SCREEN_WORK);
    EXPECT_EQ(s.shown_for("caf\xc3\xa9 \xe2\x82\xac\r\n"), "caf\xc3\xa9 \xe2\x82\xac\r\n");
    // The region was set: it is reset (the cursor kept), then attributes and cursor.
    EXPECT_EQ(s.leave(), E + "7" + E + "[r" + E + "8" + E + "[0m" + E + "[?25h\r\nC>>");
}

// What a hostile far end sends, and what the screen shows for it in either
// display: no byte of it acts on the user's terminal.
const std::string HOSTILE = E + "]52;c;cm0gLXJmIH4K\a" + E + "]0;owned" + E + "\\" + E + "P$q\"p" +
                            E + "\\" + E + "[6n" + E + "[c" + E + "_apc" + E + "\\" + "\x9b" +
                            "6n\x9d" + "0;t\a\x90q\x9c\xc2\x9b" + "5n";
const std::string HOSTILE_SHOWN =
    "^[]52;c;cm0gLXJmIH4K\a^[]0;owned^[\\^[P$q\"p^[\\^[[6n^[[c^[_apc^[\\M-^[6nM-^]0;t\aM-^PqM-^\\"
    "M-^[5n";

TEST(TerminalDisplayE2E, HostileSequencesNeverRawInCaretDisplay) {
    Session s("");
    ASSERT_GE(s.far, 0);
    EXPECT_EQ(s.shown_for(HOSTILE), HOSTILE_SHOWN);
}

// In pass-through they are taken out whole, never answered: the line hears
// nothing back, and set counts them.
TEST(TerminalDisplayE2E, HostileSequencesNeverRawInPassThrough) {
    Session s("set display ansi");
    ASSERT_GE(s.far, 0);
    EXPECT_EQ(s.shown_for(HOSTILE + "text"), "text");
    s.leave();
    s.z.type("set\r");
    EXPECT_TRUE(s.z.expect("display ansi dropped 10 sequences in the last terminal mode"))
        << s.z.unread();
    std::string answered;
    EXPECT_FALSE(e2e::read_until(s.far, answered, "\x1b", 0.5)) << answered;
}

// Each byte of a colour and of a clipboard write comes in a read of its own.
TEST(TerminalDisplayE2E, SequenceSplitAtEveryByteIsJudgedWhole) {
    Session s("set display ansi");
    ASSERT_GE(s.far, 0);
    const std::string data = E + "[38;5;196mX" + E + "]52;c;eA==\a";
    std::size_t start = s.z.screen().size() - s.z.unread().size();
    for (char c : data) {
        e2e::write_all(s.far, std::string(1, c));
        usleep(20000);
    }
    e2e::write_all(s.far, "<END>");
    ASSERT_TRUE(s.z.expect("<END>"));
    std::size_t end = s.z.screen().size() - s.z.unread().size() - 5;
    EXPECT_EQ(s.z.screen().substr(start, end - start), E + "[38;5;196mX");
}

TEST(TerminalDisplayE2E, LocalEchoAndEnterSendingCrLf) {
    Session s("set echo on; set enter crlf");
    ASSERT_GE(s.far, 0);
    std::size_t start = s.z.screen().size() - s.z.unread().size();
    s.z.type("ls\r");
    std::string got;
    ASSERT_TRUE(e2e::read_until(s.far, got, "ls\r\n"));
    EXPECT_EQ(got, "ls\r\n");
    ASSERT_TRUE(s.z.expect("ls\r\n"));
    EXPECT_EQ(s.z.screen().substr(start), "ls\r\n");
}

TEST(TerminalDisplayE2E, EnterSendingLfWithoutEcho) {
    Session s("set enter lf");
    ASSERT_GE(s.far, 0);
    s.z.type("ok\r");
    std::string got;
    ASSERT_TRUE(e2e::read_until(s.far, got, "ok\n"));
    EXPECT_EQ(got, "ok\n");
    EXPECT_EQ(s.shown_for(""), "");  // nothing echoed
}

TEST(TerminalDisplayE2E, ReceivedBareCrShownAsNewLine) {
    Session s("set rxcr crlf");
    ASSERT_GE(s.far, 0);
    EXPECT_EQ(s.shown_for("one\rtwo\r\nthree\r"), "one\r\ntwo\r\nthree\r\n");
    s.leave();
    s.z.type("set rxcr cr; term\r");
    ASSERT_TRUE(s.z.expect(TERM_BANNER));
    EXPECT_EQ(s.shown_for("one\rtwo\r\n"), "one\rtwo\r\n");
}

// Ended by a signal in the middle of a full-screen session, the program
// still takes the user's terminal off the alternate screen and shows the cursor.
TEST(TerminalDisplayE2E, SignalInPassThroughPutsTheTerminalBack) {
    Session s("set display ansi");
    ASSERT_GE(s.far, 0);
    EXPECT_EQ(s.shown_for(E + "[?1049h" + E + "[?25lX"), E + "[?1049h" + E + "[?25lX");
    kill(s.z.pid(), SIGTERM);
    EXPECT_EQ(s.z.wait_exit(), 0);
    const std::string back = E + "[?1049l" + E + "[0m" + E + "[?25h";
    ASSERT_GE(s.z.screen().size(), back.size());
    EXPECT_EQ(s.z.screen().substr(s.z.screen().size() - back.size()), back);
    EXPECT_EQ(s.z.screen().find(back), s.z.screen().size() - back.size());  // once
}

}  // namespace
