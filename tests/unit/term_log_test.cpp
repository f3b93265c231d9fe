// The log of terminal mode, its plain-text form, the time stamps of lines,
// the hex display and the escape keys, against the fake line, keyboard and
// clock.
#include <gtest/gtest.h>

#include <regex>

#include "capture_fixture.h"
#include "core/results.h"
#include "core/settings.h"
#include "host/host_mode.h"
#include "terminal/log.h"
#include "terminal/log_strip.h"
#include "terminal/term_transfer.h"
#include "transfer/waiting_request.h"

namespace zek {
namespace {

// Runs `in` through strip_bytes in chunks of `piece` bytes, 0 meaning all at once, and joins what
// is kept. The one StripState outlives each chunk, so a sequence cut between two chunks is still
// recognised. Empty input with piece 0 is harmless, as the loop is not entered.
std::string stripped(const std::string& in, std::size_t piece = 0) {
    StripState state = StripState::ground;
    std::string out;
    if (piece == 0) piece = in.size();
    for (std::size_t at = 0; at < in.size(); at += piece) {
        std::string part = in.substr(at, piece);
        // Sized as the input, since stripping only removes bytes; the count strip_bytes returns
        // then trims it to what was written.
        std::string kept(part.size(), '\0');
        kept.resize(strip_bytes(state, reinterpret_cast<const unsigned char*>(part.data()),
                                part.size(), reinterpret_cast<unsigned char*>(kept.data())));
        out += kept;
    }
    return out;
}

TEST(LogStripTest, SequencesAndCrsLeaveTextAndLineEnds) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Several literals are split because a hex escape swallows every hex digit after it: ESC
    // followed by 7 has to be two strings. The case with a NUL gives its length, 9, or the string
    // would end at that NUL.
    const Case cases[] = {
        {"sgr_colours", "\x1b[1;31mred\x1b[0m text\r\n", "red text\n"},
        {"osc_title_ended_by_bel", "\x1b]0;title\anext\n", "next\n"},
        {"osc_ended_by_st", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\n", "link\n"},
        {"dcs_string", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
        {"two_byte_escapes",
         "\x1b"
         "7x\x1b"
         "8y\x1b=z\x1b(B!",
         "xyz!"},
        {"private_csi", "\x1b[?1049hfull\x1b[?25l", "full"},
        {"cancelled_sequence", "\x1b[12\x18ok", "ok"},
        {"controls_but_tab_and_lf",
         std::string("a\tb\x07\x08\x00"
                     "c\r\n",
                     9),
         "a\tbc\n"},
        {"utf8_and_c1_bytes_kept", "gr\xc3\xbc\xc3\x9f \xe2\x9c\x93\n",
         "gr\xc3\xbc\xc3\x9f \xe2\x9c\x93\n"},
        {"esc_esc_restarts", "\x1b\x1b[31mx", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripped(c.in), c.out);
        // One-byte pieces put a cut at every place inside every sequence, so this fails if
        // anything but `state` has to be remembered between calls.
        EXPECT_EQ(stripped(c.in, 1), c.out);  // the same, a byte at a time
    }
}

class TermLogTest : public CaptureTest {
  protected:
    // term with the bytes arriving in pieces at the given offsets (in
    // microseconds from now), the keys typed after them, then the stop key twice.
    void session(const std::vector<std::pair<Micros, std::string>>& arriving,
                 const std::string& keys = "") {
        // Read once, before anything is queued, so that bytes, keys and stop share one origin.
        // Arrivals must fall before 5 seconds if they are to precede the keys, and before 8
        // seconds to be seen at all.
        Micros now = fake.clock.now();
        fake.screen.reset();
        for (const auto& [at, bytes] : arriving) fake.line.receive(bytes, now + at);
        if (!keys.empty()) fake.keyboard.type(keys, now + 5 * SECOND);
        fake.keyboard.type(STOP_TWICE, now + 8 * SECOND);
        EXPECT_EQ(run("term"), 1);
    }
};

// The log is raw without -s: escape sequences and CRs are kept. The 20 bytes reported are 6 for
// the first piece and 14 for the second, which is 4 of text, two sequences of 4 and a CR LF.
TEST_F(TermLogTest, LogGetsEveryByteAndStaysOutOfTheCapture) {
    ASSERT_EQ(run("log " + path("raw.log")), 1);
    session({{10, "boot\r\n"}, {20, "\x1b[1mdone\x1b[0m\r\n"}});
    EXPECT_EQ(read("raw.log"), "boot\r\n\x1b[1mdone\x1b[0m\r\n");
    fake.screen.reset();
    ASSERT_EQ(run("log"), 1);
    EXPECT_NE(out().find("raw.log: 20 bytes"), std::string::npos) << out();
    ASSERT_EQ(run("log off"), 1);
    EXPECT_NE(out().find("Log closed"), std::string::npos);
    EXPECT_FALSE(log_is_open());
}

TEST_F(TermLogTest, FormsOfTheCommand) {
    // An unknown option and an option with no file name both give the usage text and result 0,
    // unlike a file that can't be opened, which gives RESULT_FALSE.
    for (const std::string& line : {"log " + path("a.log") + " -x", std::string("log -s")}) {
        fake.screen.reset();
        EXPECT_EQ(run(line), 0);
        EXPECT_NE(err().find("usage: log; log off; log FILE [-a] [-s]"), std::string::npos);
    }
    // The bad option is found before the file is created.
    EXPECT_FALSE(exists("a.log"));
    EXPECT_EQ(run("log /nonexistent-dir/x.log"), RESULT_FALSE);
    EXPECT_NE(err().find("Can't open the log"), std::string::npos);
    write("old.log", "old\n");
    // The answer is queued before the command runs, because the question about replacing an
    // existing file comes up inside run.
    answer("n");
    EXPECT_EQ(run("log " + path("old.log")), RESULT_FALSE);
    EXPECT_EQ(read("old.log"), "old\n");
    answer("y");
    EXPECT_EQ(run("log " + path("old.log") + " -s"), RESULT_TRUE);
    // Agreeing to replace empties the file at once, before any byte is logged.
    EXPECT_EQ(read("old.log"), "");
    session({{10, "\x1b[32mgreen\x1b[0m\r\n"}});
    EXPECT_EQ(read("old.log"), "green\n");
    // A log that cannot be opened, or a replacement refused, leaves the open one.
    EXPECT_EQ(run("log /nonexistent-dir/y.log"), RESULT_FALSE);
    write("other.log", "other\n");
    answer("n");
    EXPECT_EQ(run("log " + path("other.log")), RESULT_FALSE);
    session({{10, "still\r\n"}});
    // The new line follows the old text and has lost its CR, so the earlier log stayed open and
    // kept its -s form through both failures.
    EXPECT_EQ(read("old.log"), "green\nstill\n");
}

TEST_F(TermLogTest, CallerMayNotOpenALog) {
    set_remote_user(1);
    EXPECT_EQ(run("log " + path("caller.log")), 0);
    // Put back before the checks, so the rest of the test runs as the local user again.
    set_remote_user(0);
    EXPECT_NE(fake.screen.all.find("log not allowed from remote user."), std::string::npos);
    EXPECT_FALSE(exists("caller.log"));
}

TEST_F(TermLogTest, StampsBeginEachLineOnScreenAndInLog) {
    ASSERT_EQ(run("set timestamps delta"), 1);
    ASSERT_EQ(run("log " + path("stamped.log")), 1);
    // A CR LF split between reads ends one line; a lone CR at the end of a read
    // ends one too; a partial line is stamped when its first byte comes.
    session({{10, "one\r"}, {250'010, "\ntwo\rthree"}, {1'500'000, " end\n"}});
    const std::string log = read("stamped.log");
    // Delta counts from the stamp before. "two" starts 250,000 microseconds after "one", hence
    // +0.250; "three" follows a lone CR in the same read, hence +0.000. " end" comes over a second
    // later but continues a line already begun, so it gets no stamp.
    EXPECT_EQ(log, "[+0.000] one\r\n[+0.250] two\r[+0.000] three end\n");
    EXPECT_NE(out().find("[+0.000] one\r\n[+0.250] two\r[+0.000] three end"), std::string::npos)
        << out();
}

TEST_F(TermLogTest, HexDisplayShowsSixteenBytesALine) {
    ASSERT_EQ(run("set display hex"), 1);
    // Six mixed bytes and sixteen characters make 22: one full row and a row of six, padded so
    // that its text starts in the same column. The length is given because the first byte is NUL.
    session({{10, std::string("\x00\x01"
                              "AB\xff\x1b"
                              "0123456789abcdef",
                              22)}});
    EXPECT_NE(out().find("00 01 41 42 ff 1b 30 31 32 33 34 35 36 37 38 39  ..AB..0123456789\r\n"
                         "61 62 63 64 65 66                                abcdef\r\n"),
              std::string::npos)
        << out();
    EXPECT_EQ(out().find("[The far end"), std::string::npos);  // no colour hint in hex
}

TEST_F(TermLogTest, KeyListGoesToTheScreenOnly) {
    fake.line.sent.clear();
    session({}, std::string(1, STOP_KEY) + "?");
    EXPECT_NE(out().find("Escape keys: the stop key ^_, then\r\n  ^_  leave terminal mode\r\n"),
              std::string::npos);
    EXPECT_NE(out().find("  B   send a BREAK\r\n"), std::string::npos);
    // Neither the stop key, the question mark nor the closing pair of stop keys is sent to the far
    // end.
    EXPECT_EQ(fake.line.sent, "");
}

TEST_F(TermLogTest, StopKeyThenTAndDCycleTheirSettings) {
    const std::string stop(1, STOP_KEY);
    // Settings outlast a session, so the order of these steps matters: each display step starts
    // from the value the one before left, going caret, pass, hex and back to caret.
    session({}, stop + "t");
    EXPECT_EQ(settings().timestamps, Timestamps::time);
    EXPECT_NE(out().find("[Timestamps time]"), std::string::npos);
    session({}, stop + "d");
    EXPECT_EQ(settings().display, TermDisplay::pass);
    session({}, stop + "D");
    EXPECT_EQ(settings().display, TermDisplay::hex);
    session({}, stop + "\x04");  // Ctrl-D as D
    EXPECT_EQ(settings().display, TermDisplay::caret);
}

TEST_F(TermLogTest, StopKeyThenLClosesAndReopensTheLog) {
    const std::string stop(1, STOP_KEY);
    session({}, stop + "L");
    EXPECT_NE(out().find("[No log yet: leave terminal mode and give log FILE]"), std::string::npos);
    ASSERT_EQ(run("log " + path("t.log")), 1);
    session({{10, "in\n"}}, stop + "l");
    EXPECT_FALSE(log_is_open());
    // The bytes arrive at 10 microseconds and the key at 5 seconds, so "out" comes while the log
    // is still closed and is lost to it.
    session({{10, "out\n"}}, stop + "l");
    EXPECT_TRUE(log_is_open());
    session({{10, "again\n"}});
    // Reopening appends: "in" from before the close is still there.
    EXPECT_EQ(read("t.log"), "in\nagain\n");
}

// A lone C or NAK that ends what came is a receiver's request; text after it
// withdraws it, and a C inside text is none.
TEST_F(TermLogTest, RequestsAreTakenFromLoneRequestBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        FarRequest seen;
    };
    const Case cases[] = {
        {"lone_c", {"C"}, FarRequest::crc},
        {"c_after_c", {"C", "C"}, FarRequest::crc},
        {"c_after_line_end", {"rb ready\r\nC"}, FarRequest::crc},
        {"nak", {"\x15"}, FarRequest::sum},
        {"c_ending_a_word", {"ABC"}, FarRequest::none},
        {"text_after_the_request", {"C", "login: "}, FarRequest::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops a request left by the case before, which would otherwise show up in a case that
        // expects none.
        take_waiting_request();
        watch_requests_begin();
        // Each piece is a call of its own, as separate reads would be, so the verdict has to carry
        // over: "C" alone is a request until "login: " withdraws it.
        for (const std::string& p : c.pieces)
            watch_requests(reinterpret_cast<const unsigned char*>(p.data()), p.size());
        EXPECT_EQ(waiting_request_seen(), c.seen);
    }
    // An old request no longer waits.
    take_waiting_request();
    watch_requests_begin();
    watch_requests(reinterpret_cast<const unsigned char*>("C"), 1);
    // One microsecond past the limit is enough to make the request stale.
    fake.clock.advance(REQUEST_FRESH_US + 1);
    EXPECT_EQ(waiting_request_seen(), FarRequest::none);
}

}  // namespace
}  // namespace zek
