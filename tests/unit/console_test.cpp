// The console: the hook and its switches, the pause and stop keys, the screen
// writer and the line editor.
#include <gtest/gtest.h>

#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "core/settings.h"
#include "fixture.h"
#include "host/host_mode.h"

namespace zek {
namespace {

class ConsoleTest : public ZekTest {};

// The local keyboard's line for the questions of erase (LF ends it, control
// keys are dropped) and cap (only CR ends it, control keys are kept as ^X).
TEST_F(ConsoleTest, LocalLineForms) {
    struct Case {
        const char* name;
        LocalLineForm form;
        std::string keys;
        std::string line;    // what was read
        std::string screen;  // what the echo showed
    };
    const LocalLineForm erase_form{.lf_ends = true}, cap_form{.keeps_controls = true};
    const Case cases[] = {
        {"erase_lf_ends", erase_form, "ab\n", "ab", "ab\r\n"},
        {"erase_drops_controls", erase_form,
         "a\x01"
         "b\r",
         "ab", "ab\r\n"},
        {"erase_rubs_out", erase_form, "\bab\x7f\bc\r", "c", "ab\b \b\b \bc\r\n"},
        {"erase_keeps_four", erase_form, "abcdef\r", "abcd", "abcd\r\n"},
        {"cap_lf_is_a_key", cap_form, "a\nb\r", "a\nb", "a^Jb\r\n"},
        {"cap_shows_controls", cap_form, "\x18\r", "\x18", "^X\r\n"},
        {"cap_rubs_out", cap_form, "o\ba\r", "a", "o\b \ba\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        fake.keyboard.type(c.keys);
        char line[5];
        kbd_read_line(line, 4, c.form);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(out(), c.screen);
    }
}

// While a caller is served the answer still comes from the host's keyboard:
// the caller's bytes wait for the editor, the echo is neither offered to
// the caller nor held back from them, the local display keeps its switch,
// and a full answer still takes a rub-out.
TEST_F(ConsoleTest, LocalLineWhileACallerIsServed) {
    set_remote_user(1);
    set_output_mirrored(true);
    set_local_display(false);
    fake.line.wants_echo = false;  // the caller's terminal echoes its own typing
    fake.line.receive("no\r");
    fake.keyboard.type("abcde\bx\r");
    char line[5];
    kbd_read_line(line, 4, {.lf_ends = true});
    EXPECT_STREQ(line, "abcx");
    EXPECT_EQ(fake.line.sent, "abcd\b \bx\r\n");
    EXPECT_EQ(out(), "");
    EXPECT_TRUE(fake.line.echo_offers.empty());
    EXPECT_FALSE(local_display_on());
    char typed[8] = "";
    con_readline(typed, 7);
    EXPECT_STREQ(typed, "no");
}

TEST_F(ConsoleTest, MirrorWithDisplayOff) {
    set_output_mirrored(true);
    set_local_display(false);
    con_puts("out\n");
    show_error("disk full");
    EXPECT_EQ(fake.screen.out, "");
    EXPECT_EQ(fake.screen.err, "ERROR: disk full \a\r\n");
    EXPECT_EQ(fake.line.sent, "out\r\nERROR: disk full \a\r\n");
}

TEST_F(ConsoleTest, CtrlCStopsString) {
    fake.keyboard.type_key(3);
    EXPECT_EQ(con_puts("abc"), 3);
    EXPECT_EQ(out(), "a");
}

TEST_F(ConsoleTest, CtrlSPausesUntilAnyKey) {
    fake.keyboard.type("k");         // typed before the pause: still returned
    fake.keyboard.type_key(19, 10);  // Ctrl-S
    fake.keyboard.type("z", 20);     // resumes, not returned
    con_putc('a');                   // sees k
    fake.clock.advance(10);
    EXPECT_EQ(con_printf("%s", "bc"), 'k');
    EXPECT_EQ(out(), "abc");
    EXPECT_EQ(fake.keyboard.pending(), 0u);
}

TEST_F(ConsoleTest, PrintfToScreenOnlyRestoresSwitches) {
    set_output_mirrored(true);
    con_printf_to(CON_SCREEN, "x%d", 1);
    EXPECT_EQ(out(), "x1");
    EXPECT_EQ(fake.line.sent, "");
    EXPECT_EQ(output_mirrored(), 1);
    con_printf_to(CON_MODEM, "y");
    EXPECT_EQ(fake.line.sent, "y");
    EXPECT_EQ(out(), "x1");
    EXPECT_EQ(local_display_on(), 1);
}

TEST_F(ConsoleTest, PacingWaitsAfterMirroredCharacters) {
    set_output_mirrored(true);
    settings().pace = 300;
    Micros start = fake.clock.now();
    con_putc('A');
    EXPECT_EQ(fake.clock.now() - start, 100);
    con_putc('\n');  // CR and LF, 300 each
    EXPECT_EQ(fake.clock.now() - start, 700);
}

TEST_F(ConsoleTest, Caret) {
    con_putcaret(31);
    con_putcaret(1);
    con_putcaret('a');
    con_putcaret(200);  // bytes from 128 up are printable
    con_putcaret(CHAR_DEL);
    EXPECT_EQ(out(), "^_^Aa\xc8^?");
}

struct ScreenCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

TEST_F(ConsoleTest, ScreenWriter) {
    const ScreenCase cases[] = {
        {"tab_at_0", "\t", "        "},
        {"tab_at_5", "abcde\t", "abcde   "},
        {"tab_at_8", "abcdefgh\t", "abcdefgh        "},
        {"lf_after_cr", "\r\n", "\r\n"},
        {"lf_after_text", "abc\n", "abc\r\n"},
        {"bs_at_0", "\b", ""},
        {"bel_counts", "ab\a\t", "ab\a     "},
        {"controls", std::string("\0\x1b\x0c", 3), "^@^[^L"},
        {"high_bytes", "\x80\xff", "\x80\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        screen_putc('\r');  // column 0
        fake.screen.reset();
        for (unsigned char b : c.bytes) screen_putc(b);
        EXPECT_EQ(out(), c.shown);
    }
}

struct EditCase {
    const char* name;
    std::string recall;
    std::string keys;
    std::string line;
    std::string shown;
};

TEST_F(ConsoleTest, LineEditor) {
    const EditCase cases[] = {
        {"rub_out", "", "ab\bc\r", "ac", "ab\b \bc\r\n"},
        {"rub_out_control", "", "\x02\b\r", "", "^B\b \b\b \b\r\n"},
        {"bs_on_empty_beeps", "", "\x7f\r", "", "\a\r\n"},
        {"ctrl_x_clears", "", "abc\x18z\r", "z", "abc\b \b\b \b\b \bz\r\n"},
        {"recall_tail", "dir", "d\x12\r", "dir", "dir\r\n"},
        {"recall_longer_typed", "di", "dir\x12\r", "dir", "dir\r\n"},
        {"recall_empty", "echo x", "\x12\r", "echo x", "echo x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", c.recall.c_str());
        // One key at a time: a rub-out's key check takes a key typed ahead.
        Micros at = fake.clock.now();
        for (char k : c.keys) fake.keyboard.type(std::string(1, k), ++at);
        con_readline(buf, CON_LINE_MAX);
        EXPECT_EQ(std::string(buf), c.line);
        EXPECT_EQ(out(), c.shown);
    }
}

TEST_F(ConsoleTest, RubOutKeepsKeyTypedAhead) {
    char buf[256] = "";
    fake.keyboard.type("ab\bc", 1);
    fake.keyboard.type("\r", 2);
    con_readline(buf, CON_LINE_MAX);
    EXPECT_STREQ(buf, "ac");  // c arrived during the erase sequence and waited its turn
}

TEST_F(ConsoleTest, LineEditorFullLineEndsAtNextKey) {
    char buf[256] = "";
    fake.keyboard.type(std::string(255, 'a') + "bc\r");
    con_readline(buf, CON_LINE_MAX);
    EXPECT_EQ(std::string(buf), std::string(255, 'a'));
    EXPECT_EQ(fake.keyboard.pending(), 2u);  // the 256th key is lost; c and CR wait
}

TEST_F(ConsoleTest, RemoteLineEchoesToCallerWithDisplayOff) {
    set_remote_user(1);
    set_output_mirrored(true);
    set_local_display(false);
    fake.line.receive("hi\r");
    char buf[256] = "";
    con_readline(buf, CON_LINE_MAX);
    EXPECT_STREQ(buf, "hi");
    EXPECT_EQ(fake.line.sent, "hi\r\n");
    EXPECT_EQ(out(), "hi\r\n");
    EXPECT_EQ(local_display_on(), 0);
}

TEST_F(ConsoleTest, AskYesNoReadsLocalKeyboardInRemoteMode) {
    set_remote_user(1);
    fake.line.receive("y");
    fake.keyboard.type("x");
    EXPECT_EQ(ask_yes_no("Save? "), 0);
    EXPECT_EQ(out(), "Save? No\r\n");
}

TEST_F(ConsoleTest, EndOfInputEndsProgram) {
    fake.keyboard.end();
    EXPECT_EQ(exit_status_of([] { kbd_getkey(); }), 0);
}

}  // namespace
}  // namespace zek
