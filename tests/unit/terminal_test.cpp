// Terminal mode against the fake line and keyboard: the stop key and its
// escapes, received bytes shown and captured, the wait character, the full
// buffer and the XON/XOFF handshake.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture_fixture.h"
#include "console/output.h"
#include "core/settings.h"
#include "serial/driver.h"
#include "terminal/term_commands.h"
#include "terminal/term_loop.h"

namespace zek {
namespace {

const std::string STOP(1, STOP_KEY);

class TerminalTest : public CaptureTest {
  protected:
    // The stop key pressed twice at `at`, ending the loop.
    void quit_at(Micros at) { fake.keyboard.type(STOP_TWICE, at); }
    std::size_t count(const std::string& text, char c) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
    }
};

struct Keys {
    const char* keys;
    Micros at;
};

struct KeyCase {
    const char* name;
    std::vector<Keys> typed;  // ends with the stop key twice
    const char* sent;
};

TEST_F(TerminalTest, KeysGoToTheLineUnechoed) {
    const KeyCase cases[] = {
        {"plain_keys", {{"ATZ\r", 0}}, "ATZ\r"},
        {"stop_alone_is_sent_after_the_wait", {{"\x1f", 0}, {"x", 2 * SECOND}}, "\x1fx"},
        {"stop_then_other_key_does_nothing", {{"\x1fq", 0}, {"x", 10}}, "x"},
        {"stop_then_control_key_does_nothing", {{"\x1f\x01", 0}}, ""},
        {"second_key_within_the_wait", {{"\x1f", 0}, {"k", SECOND - 10}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.line.sent.clear();
        fake.screen.reset();
        Micros start = fake.clock.now();
        Micros last = start;
        for (const auto& k : c.typed) {
            fake.keyboard.type(k.keys, start + k.at);
            last = start + k.at;
        }
        quit_at(last + 3 * SECOND);
        EXPECT_EQ(term_loop(-1), TERM_QUIT);
        EXPECT_EQ(fake.line.sent, c.sent);
        EXPECT_EQ(out(), BANNER);
        EXPECT_EQ(fake.keyboard.pending(), 0u);
    }
}

TEST_F(TerminalTest, TermCommandQuitsWithStopKeyTwice) {
    settings().stop_key = 2;  // Ctrl-B
    fake.line.receive("Welcome\r\n\x1b[2Jmenu>\tx", 5);
    fake.keyboard.type("\x02\x02", SECOND);
    EXPECT_EQ(run("term"), 1);
    EXPECT_EQ(out(), "  -  Terminal Mode. Press ^B to Quit\r\n     Stop key twice leaves; stop key then ? lists the keys\r\n\r\n\aWelcome\r\n^[[2Jmenu>      x" + COLOUR_HINT);
    EXPECT_EQ(fake.line.sent, "");
}

TEST_F(TerminalTest, KeyboardAtItsEndEndsTerminalMode) {
    fake.keyboard.interactive_ = false;
    fake.keyboard.type("dial\r");
    fake.keyboard.end();
    EXPECT_EQ(term_loop(-1), TERM_QUIT);
    EXPECT_EQ(fake.line.sent, "dial\r");
}

TEST_F(TerminalTest, StopKeyIsSeenDuringAFlood) {
    fake.line.receive(std::string(200000, 'x'));
    quit_at(0);
    EXPECT_EQ(term_loop(-1), TERM_QUIT);
    EXPECT_LT(out().size(), 100000u);
}

struct WaitCase {
    const char* name;
    const char* line;
    const char* arriving;
    int result;
    const char* shown;  // after any banner
    const char* left;   // bytes still waiting on the line afterwards
};

TEST_F(TerminalTest, RxwaitEndsAtTheWaitCharacter) {
    const WaitCase cases[] = {
        {"first_char_of_first_word", "rxwait >x y", "login: ok>more", 1, "login: ok>", "more"},
        {"code_128_up_never_matches", "rxwait \xe9", "caf\xe9!", 0, "caf\xe9!", ""},
        {"no_word_and_setting_off_is_term", "rxwait", "a>b", 0, "a>b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mdm_reset();
        fake.screen.reset();
        fake.line.receive(c.arriving, fake.clock.now() + 10);
        quit_at(fake.clock.now() + SECOND);
        EXPECT_EQ(run(c.line), c.result);
        bool banner = std::string(c.line) == "rxwait";
        EXPECT_EQ(out(), (banner ? BANNER : "") + c.shown);
        std::string left;
        while (mdm_ready()) left += static_cast<char>(mdm_getc());
        EXPECT_EQ(left, c.left);
        fake.clock.advance(2 * SECOND);  // the stop keys that a match left unread
        while (fake.keyboard.read_key() > 0) {
        }
    }
}

TEST_F(TerminalTest, RxwaitSettingAndCaptureOfTheWaitCharacter) {
    settings().rxwait_char = '$';
    open_and_capture("log");
    fake.line.receive("prompt $ rest", 10);
    EXPECT_EQ(run("rxwait"), 1);
    EXPECT_EQ(out(), "prompt $");
    EXPECT_EQ(saved("log"), "prompt $");
}

TEST_F(TerminalTest, RxwaitLeavesPipedCommandsForTheShell) {
    fake.keyboard.interactive_ = false;
    fake.keyboard.type("echo next\r");
    fake.keyboard.end();
    fake.line.receive("ready>", 3 * SECOND);
    EXPECT_EQ(run("rxwait >"), 1);
    EXPECT_EQ(fake.keyboard.pending(), 10u);
    EXPECT_EQ(fake.line.sent, "");
}

TEST_F(TerminalTest, BackspaceTakesBackCapturedBytes) {
    open_and_capture("log");
    fake.line.receive("\bab\b\bc\bde\b", 10);
    quit_at(SECOND);
    term_loop(-1);
    EXPECT_EQ(saved("log"), "d");
    EXPECT_EQ(out(), BANNER + "ab\b\bc\bde\b");  // nothing to rub out at column 0
}

TEST_F(TerminalTest, WithoutCaptureNothingIsStoredOrHeldBack) {
    ASSERT_EQ(cap_open(path("log").c_str(), nullptr), 1);
    cap_set_xon(true);
    fake.line.receive(std::string(17000, 'x'), 10);
    quit_at(SECOND);
    term_loop(-1);
    EXPECT_EQ(cap_used(), 0u);
    EXPECT_EQ(fake.line.sent, "");
}

TEST_F(TerminalTest, FullBufferAsksAndKeepsTheByteAfterASave) {
    ASSERT_EQ(cap_resize(1024), 1);
    open_and_capture("log");
    const std::string full(1024, 'a');
    fake.line.receive(full + "X", 10);
    fake.keyboard.type("n", 20);
    fake.line.receive("Y", 30);
    fake.keyboard.type("y", 40);
    quit_at(SECOND);
    term_loop(-1);
    const std::string question = "\a\r\nCapture buffer FULL - Save Y/N ? ";
    EXPECT_EQ(out(), BANNER + full + question + "No\r\nX" + question + "Yes\r\nY");
    EXPECT_EQ(saved("log"), full + "Y");
}

TEST_F(TerminalTest, XoffExactlyAtTheHighWaterMark) {
    ASSERT_EQ(cap_resize(1024), 1);
    cap_set_xon(true);
    open_and_capture("log");
    fake.line.receive(std::string(723, 'a'), 10);
    fake.line.receive("b", 20);    // 300 bytes left: XOFF
    fake.line.receive("c\b", 30);  // back on the mark: XOFF again
    fake.line.receive("d", 40);
    quit_at(45);
    term_loop(-1);
    EXPECT_EQ(fake.line.sent, std::string(2, XOFF));
    EXPECT_EQ(cap_used(), 725u);
}

TEST_F(TerminalTest, FlushAfterTheQuietTimeFollowingXoff) {
    ASSERT_EQ(cap_resize(1024), 1);
    cap_set_xon(true);
    open_and_capture("log");
    Micros xon_at = -1;
    fake.line.on_send = [&](FakeLine&, unsigned char b) {
        if (b == XON) xon_at = fake.clock.now();
    };
    const std::string text = std::string(724, 'a') + "late";
    fake.line.receive(text.substr(0, 724), 1000);
    fake.line.receive("late", 1000 + QUIET_TIME - 10);  // restarts the quiet time
    quit_at(SECOND);
    term_loop(-1);
    EXPECT_EQ(fake.line.sent, std::string({XOFF, XON}));
    EXPECT_EQ(xon_at, 1000 + 2 * QUIET_TIME - 10);
    EXPECT_EQ(read("log"), text);
    EXPECT_EQ(err(), "");
}

// The quiet time after XOFF is the line's: short where bytes wait in the
// kernel, longer on a wire, and on a slow wire at least three characters.
TEST_F(TerminalTest, QuietTimeBeforeTheFlushFollowsTheLine) {
    struct Case {
        const char* name;
        WirePace pace;
        Micros quiet;
    };
    const Case cases[] = {
        {"pseudo_terminal_or_tcp", {}, 5000},
        {"serial_port_9600", {true, 9600, 10}, 50000},
        {"serial_port_speed_unknown", {true, 0, 10}, 50000},
        {"serial_port_600_three_characters_are_50_ms", {true, 600, 10}, 50000},
        {"serial_port_300_three_characters", {true, 300, 10}, 100000},
        {"serial_port_110_two_stop_bits", {true, 110, 11}, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cap_resize(1024), 1);
        cap_set_xon(1);
        open_and_capture(std::string("log-") + c.name);
        fake.line.pace = c.pace;
        fake.line.sent.clear();
        Micros xon_at = -1;
        fake.line.on_send = [&](FakeLine&, unsigned char b) {
            if (b == XON) xon_at = fake.clock.now();
        };
        Micros start = fake.clock.now() + 1000;
        fake.line.receive(std::string(724, 'a'), start);  // the last byte sends XOFF
        quit_at(start + 2 * SECOND);
        term_loop(-1);
        EXPECT_EQ(fake.line.sent, std::string({XOFF, XON}));
        EXPECT_EQ(xon_at - start, c.quiet);
        EXPECT_EQ(read(std::string("log-") + c.name), std::string(724, 'a'));
        ASSERT_EQ(cap_close(), 1);
    }
}

TEST_F(TerminalTest, XonModeFullBufferLosesNothing) {
    ASSERT_EQ(cap_resize(1024), 1);
    cap_set_xon(true);
    open_and_capture("log");
    std::string flood;
    for (int i = 0; i < 3000; ++i) flood += static_cast<char>('0' + i % 10);
    fake.line.receive(flood, 10);  // a far end that ignores XOFF
    quit_at(SECOND);
    term_loop(-1);
    EXPECT_EQ(read("log"), flood);
    EXPECT_EQ(out(), BANNER + flood);
    EXPECT_EQ(fake.line.sent.back(), XON);
    EXPECT_EQ(count(fake.line.sent, XON), 1u);
}

TEST_F(TerminalTest, NoXonWithoutXoff) {
    cap_set_xon(true);
    open_and_capture("log");
    fake.line.receive("short", 10);
    quit_at(SECOND);
    term_loop(-1);
    EXPECT_EQ(fake.line.sent, "");
    // The quiet line had the text written to the file; the buffer keeps it.
    EXPECT_EQ(read("log"), "short");
    EXPECT_EQ(cap_used(), 5u);
}

struct EscapeCase {
    const char* name;
    bool file_open;
    bool xon;
    const char* keys;  // after the stop key, and the answers
    const char* out;
    const char* err;
    const char* sent;
    const char* file;
    unsigned left;  // bytes in the buffer afterwards
};

// Each case has "abc" in the buffer and capture on when a file is open.
TEST_F(TerminalTest, EscapesWorkOnTheCaptureBuffer) {
    const EscapeCase cases[] = {
        // Text left in the buffer is in the file too once the loop ends.
        {"c_switches_capture_off", true, false, "c", "Capture Off\r\n", "", "", "abc", 3},
        {"ctrl_c_too", true, false, "\x03", "Capture Off\r\n", "", "", "abc", 3},
        {"c_without_file", false, false, "C", "", "ERROR: NO CAPTURE FILE OPEN !!! \a\r\n", "", "",
         3},
        {"w_saves", true, false, "w", "", "", "", "abc", 0},
        {"ctrl_w_in_xon_mode", true, true, "\x17", "", "", "\x13\x11", "abc", 0},
        {"w_without_file_in_xon_mode", false, true, "W", "",
         "ERROR: NO CAPTURE FILE OPEN !!! \a\r\n", "\x13", "", 3},
        {"z_asks_then_empties", true, false, "Zy", "ZAP Capture buffer Y/N ? Yes\r\n", "", "", "",
         0},
        {"ctrl_z_answered_no", true, false, "\x1an", "ZAP Capture buffer Y/N ? No\r\n", "", "",
         "abc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_reset();
        ASSERT_EQ(cap_alloc(16384), 1);
        std::filesystem::remove(path("log"));
        cap_set_xon(c.xon);
        if (c.file_open) open_and_capture("log");
        fill("abc");
        fake.line.sent.clear();
        Micros now = fake.clock.now();
        fake.keyboard.type(STOP + std::string(c.keys, 1), now + 10);
        if (c.keys[1]) fake.keyboard.type(c.keys + 1, now + 1000);  // the answer
        quit_at(now + 2 * SECOND);
        fake.screen.reset();
        EXPECT_EQ(term_loop(-1), TERM_QUIT);
        EXPECT_EQ(out(), BANNER + c.out);
        EXPECT_EQ(err(), c.err);
        EXPECT_EQ(fake.line.sent, c.sent);
        EXPECT_EQ(cap_used(), c.left);
        if (c.file_open) {
            EXPECT_EQ(read("log"), c.file);
        }
    }
}

// What the file holds at the moments keys are typed (each key reads it).
struct FileWatch {
    std::vector<std::string> seen;
};

// The file trails the screen: a second of quiet writes the text, and the
// buffer keeps it (free space, saves and questions as before). A backspace
// that takes back written text takes it out of the file too, so the file
// always holds what the saves alone would have written.
TEST_F(TerminalTest, CaptureFileTrailsTheScreenWhileIdle) {
    open_and_capture("log");
    FileWatch watch;
    fake.line.on_send = [&](FakeLine&, unsigned char) { watch.seen.push_back(read("log")); };
    fake.line.receive("hello", 10);
    fake.keyboard.type("a", SECOND / 2);  // not yet a quiet second
    fake.keyboard.type("b", 3 * SECOND / 2);
    fake.line.receive("\b\b", 2 * SECOND);
    fake.keyboard.type("c", 4 * SECOND);
    fake.line.receive("p!", 5 * SECOND);
    quit_at(5 * SECOND + SECOND / 10);
    term_loop(-1);
    ASSERT_EQ(watch.seen.size(), 3u);
    EXPECT_EQ(watch.seen[0], "");
    EXPECT_EQ(watch.seen[1], "hello");
    EXPECT_EQ(watch.seen[2], "hel");
    EXPECT_EQ(read("log"), "help!");  // the loop's end writes the rest
    EXPECT_EQ(cap_used(), 5u);
    EXPECT_EQ(cap_free(), 16384u - 5);
    EXPECT_EQ(saved("log"), "help!");  // the save adds nothing twice
    EXPECT_EQ(cap_used(), 0u);
}

struct TakeBackCase {
    const char* name;
    const char* keys;  // at the prompt, after the loop wrote "abc"
    bool close;        // cap close instead of cap zap
    const char* file;
};

// Text written while idle that the user then drops (a zap, a close answered
// No) leaves the file as the saves would have left it; a Yes keeps it once.
TEST_F(TerminalTest, DroppedTextLeavesTheFileToo) {
    const TakeBackCase cases[] = {
        {"zap_yes", "y", false, "old"},
        {"zap_no", "n", false, "oldabc"},
        {"close_no", "n", true, "old"},
        {"close_yes", "y", true, "oldabc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_reset();
        ASSERT_EQ(cap_alloc(16384), 1);
        write("log", "old");
        open_and_capture("log");
        fake.line.receive("abc", fake.clock.now() + 10);
        quit_at(fake.clock.now() + 2 * SECOND);
        term_loop(-1);
        ASSERT_EQ(read("log"), "oldabc");
        answer(c.keys);
        if (c.close)
            cap_close();
        else
            cap_zap();
        EXPECT_EQ(read("log"), c.file);
        if (!c.close) {
            EXPECT_EQ(saved("log"), c.file);
        }
    }
}

// A far end that goes away is told once, after its last bytes; keys typed
// meanwhile are refused with one word, and flow again once it is back.
TEST_F(TerminalTest, CarrierLossIsToldAndKeysAreNotSentIntoADeadLine) {
    fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
    fake.line.receive("last words", 10);
    fake.line.set_status(LINE_CTS | LINE_DSR, 1000);
    fake.keyboard.type("x", SECOND / 2);
    fake.keyboard.type("y", SECOND / 2 + 10);
    fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD, SECOND);
    fake.keyboard.type("z", 3 * SECOND / 2);
    quit_at(2 * SECOND);
    EXPECT_EQ(term_loop(-1), TERM_QUIT);
    EXPECT_EQ(out(), BANNER + "last words\r\n*** Carrier lost ***\r\n" +
                         "\r\n*** No carrier: keys are not sent ***\r\n" +
                         "\r\n*** Carrier back ***\r\n");
    EXPECT_EQ(fake.line.sent, "z");
}

// A device line whose device goes away (a board's USB reset) is waited for
// in terminal mode, on a line without carrier too: the loss and the return
// are told once each, keys meanwhile refused with one notice, and the
// capture goes on across the gap.
TEST_F(TerminalTest, DeviceThatGoesAwayIsWaitedForAndComesBack) {
    fake.line.set_status(LINE_CTS | LINE_DSR);
    open_and_capture("log");
    fake.line.receive("before", 10);
    fake.line.away_between(1000, SECOND);
    fake.keyboard.type("x", SECOND / 2);
    fake.keyboard.type("y", SECOND / 2 + 10);
    fake.line.receive("after", SECOND + 10);
    fake.keyboard.type("z", 3 * SECOND / 2);
    quit_at(2 * SECOND);
    EXPECT_EQ(term_loop(-1), TERM_QUIT);
    EXPECT_EQ(out(), BANNER + "before\r\n*** The device is gone: waiting for /dev/ttyFAKE ***\r\n" +
                         "\r\n*** The device is gone: keys are not sent ***\r\n" +
                         "\r\n*** The device is back ***\r\nafter");
    EXPECT_EQ(fake.line.sent, "z");
    EXPECT_EQ(read("log"), "beforeafter");
}

// A line that never had carrier (a plain cable) is never taken for lost.
TEST_F(TerminalTest, LineWithoutCarrierSendsKeysAsEver) {
    fake.line.set_status(LINE_CTS | LINE_DSR);
    fake.line.receive("hello", 10);
    fake.keyboard.type("abc", SECOND / 2);
    quit_at(SECOND);
    EXPECT_EQ(term_loop(-1), TERM_QUIT);
    EXPECT_EQ(out(), BANNER + "hello");
    EXPECT_EQ(fake.line.sent, "abc");
}

TEST_F(TerminalTest, TermWithWordsSendsOneLine) {
    set_output_mirrored(true);
    EXPECT_EQ(run("term hello"), 1);
    EXPECT_EQ(fake.line.sent, "hello\r");
    EXPECT_EQ(out(), "hello\r");
    EXPECT_EQ(output_mirrored(), 0);
    fake.line.sent.clear();
    EXPECT_EQ(run("term ATDT\\t5551234 \"x\""), 1);
    EXPECT_EQ(fake.line.sent, "ATDT\t5551234 x\r");
}

// The wait character ends the loop where it stands in a burst: the bytes
// after it stay queued for what runs next, and are neither shown nor stored.
TEST_F(TerminalTest, WaitCharacterLeavesTheBytesAfterItQueued) {
    open_and_capture("log");
    fake.line.receive("login: !rest", 10);
    EXPECT_EQ(term_loop('!'), TERM_MATCHED);
    EXPECT_EQ(out(), "login: !");
    EXPECT_EQ(cap_used(), 8u);
    EXPECT_EQ(mdm_getc(), 'r');
}

}  // namespace
}  // namespace zek
