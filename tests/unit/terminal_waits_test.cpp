// What scripts wait for and how terminal mode shapes bytes: rxwait for
// texts, the byte maps of what is sent and shown, and the delays after
// keys sent.
#include <gtest/gtest.h>

#include <vector>

#include "capture_fixture.h"
#include "core/byte_maps.h"
#include "core/settings.h"
#include "terminal/text_watch.h"

namespace zek {
namespace {

struct WatchCase {
    const char* name;
    std::vector<std::string> texts;
    std::string bytes;  // fed one by one
    // Numbers follow the order of the add calls and start at 1, so 0 is free to mean that no text
    // was found.
    int found;          // the number the watch gives on the last byte
    // Counted from 1; it stays 0 when nothing is found.
    std::size_t at;     // the byte it gives it on
};

TEST(TextWatchTest, FindsTheFirstTextToArriveWhole) {
    // The watch stops at the first place a text completes: "Last login:" ends at byte 11, so the
    // later "board login:" is never reached. For "aab" in "aaab", the third 'a' must keep two
    // characters matched instead of starting over, or the 'b' at byte 4 would be missed. When two
    // texts complete on the same byte, as both do at byte 12 of "board login:", the one added
    // first gives its number.
    const WatchCase cases[] = {
        {"one_text", {"login:"}, "Last login: x\r\nboard login:", 1, 11},
        {"second_text_first", {"login:", "Password:"}, "Password:", 2, 9},
        {"overlapping_prefix", {"aab"}, "aaab", 1, 4},
        {"a_text_ending_inside_another", {"board login:", "login:"}, "board login:", 1, 12},
        {"nothing_found", {"login:"}, "logi n:", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextWatch watch;
        for (const auto& t : c.texts) ASSERT_TRUE(watch.add(t));
        int found = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.bytes.size() && found == 0; ++i) {
            found = watch.feed(static_cast<unsigned char>(c.bytes[i]));
            if (found) at = i + 1;
        }
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(at, c.at);
    }
}

TEST(TextWatchTest, RefusesTextsOutsideItsBounds) {
    TextWatch watch;
    EXPECT_FALSE(watch.add(""));
    EXPECT_FALSE(watch.add(std::string(WAIT_TEXT_MAX + 1, 'x')));
    EXPECT_TRUE(watch.add(std::string(WAIT_TEXT_MAX, 'x')));
    // Starts at 1 because the text of the greatest length already holds a place, while the two
    // refused before it took none. The watch is then full and the next text is refused.
    for (std::size_t i = 1; i < WAIT_TEXTS_MAX; ++i) EXPECT_TRUE(watch.add("t"));
    EXPECT_FALSE(watch.add("one too many"));
}

TEST(ByteMapsTest, NamesParseAndShowBack) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
    };
    // Names are taken in either case and shown in a fixed order, not the order typed:
    // "LFCRLF,igncr" comes back as "igncr,lfcrlf".
    const Case cases[] = {
        {"none", true, "none"},
        {"bsdel", true, "bsdel"},
        {"LFCRLF,igncr", true, "igncr,lfcrlf"},
        {"crlf,crcrlf,igncr,lfcr,lfcrlf,ignlf,bsdel,delbs", true,
         "crlf,crcrlf,igncr,lfcr,lfcrlf,ignlf,bsdel,delbs"},
        {"bsdel,", false, "delbs"},
        {"onlcr", false, "delbs"},
        {"", false, "delbs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused text must leave the old maps alone, and this starting value makes that
        // visible: "bsdel," begins with a good name but still shows "delbs" afterwards. An
        // accepted text replaces the old maps, so "none" clears them.
        std::uint16_t maps = MAP_DELBS;
        EXPECT_EQ(parse_maps(c.text, maps), c.ok);
        char text[MAP_TEXT_MAX];
        format_maps(maps, text);
        EXPECT_STREQ(text, c.shown);
    }
}

TEST(ByteMapsTest, EachMapChangesTheByteItsNameSays) {
    struct Case {
        std::uint16_t maps;
        unsigned char in;
        std::string out;
    };
    const Case cases[] = {
        {MAP_BSDEL, 8, "\x7f"},
        {MAP_DELBS, 127, "\b"},
        {MAP_LFCRLF, '\n', "\r\n"},
        {MAP_CRCRLF, '\r', "\r\n"},
        {MAP_IGNCR, '\r', ""},
        {MAP_IGNLF, '\n', ""},
        {MAP_CRLF, '\r', "\n"},
        {MAP_LFCR, '\n', "\r"},
        {MAP_BSDEL, 'x', "x"},
        {0, '\r', "\r"},
        {MAP_IGNCR | MAP_BSDEL, 8, "\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.in));
        // One byte becomes at most two (LF to CR LF) and may become none, so the result is read by
        // its length and not as a terminated string.
        unsigned char out[2];
        std::size_t n = map_byte(c.maps, c.in, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.out);
    }
}

class TerminalWaitsTest : public CaptureTest {
  protected:
    // The handler's own result of one statement, not its truth value.
    int result_of(const std::string& statement) {
        // Without a blank, find gives npos and the whole statement is the command word.
        std::string word = statement.substr(0, statement.find(' '));
        char text[256], command_word[32];
        std::snprintf(text, sizeof text, "%s", statement.c_str());
        std::snprintf(command_word, sizeof command_word, "%s", word.c_str());
        return run_and_result(text, command_word);
    }
};

TEST_F(TerminalWaitsTest, RxwaitForATextPassesTheCharactersOfItsPrefix) {
    // The single-character form would end at the ':' of "Last login:".
    fake.line.receive("Last login: Mon Jan  4 10:00:00\r\n", SECOND);
    fake.line.receive("board login: ", 2 * SECOND);
    EXPECT_EQ(run("rxwait \"board login:\" 30"), 1);
    // The wait ends when the text arrives, not when its limit of 30 seconds runs out.
    EXPECT_EQ(fake.clock.now(), 2 * SECOND);
    EXPECT_EQ(out(), "Last login: Mon Jan  4 10:00:00\r\nboard login:");
    EXPECT_EQ(run("test -w 1"), 1);
}

TEST_F(TerminalWaitsTest, RxwaitForSeveralTextsGivesTheNumberOfTheFirstToCome) {
    fake.line.receive("Password: ", SECOND);
    EXPECT_EQ(result_of("rxwait \"login:\" \"Password:\" 5"), 2);
    EXPECT_EQ(run("test -w 2"), 1);
    EXPECT_EQ(run("test -w 1"), 0);
    // Only the blank after "Password:" is still queued, so this wait runs out of time. The result
    // is 1 all the same, as the echo in the else branch succeeds.
    EXPECT_EQ(run("if rxwait \"login:\" \"Password:\" 5; echo first; else echo other; fi"), 1);
    EXPECT_NE(fake.screen.err.find("rxwait: no text within the time limit"), std::string::npos);
    EXPECT_NE(out().find("other"), std::string::npos);
    EXPECT_EQ(run("test -w 2"), 0);  // the last wait found nothing
}

TEST_F(TerminalWaitsTest, RxwaitTextsTakeEscapesAndRefuseFaultyForms) {
    fake.line.receive("$ \r\n# ", SECOND);
    // The doubled backslashes hand the command a literal \r\n, which it expands itself before
    // matching across the line end.
    EXPECT_EQ(run("rxwait \"\\r\\n# \" 5"), 1);
    const char* faulty[] = {"rxwait \"\" 5", "rxwait \"a\" five", "rxwait \"a\" \"b 5"};
    for (const char* line : faulty) {
        SCOPED_TRACE(line);
        EXPECT_EQ(result_of(line), -1);
    }
    // A lone quote is still the character form's '"'.
    fake.screen.reset();
    // The earlier waits have moved the clock, so the arrival is set from the present time.
    fake.line.receive("say \"hi", fake.clock.now() + SECOND);
    EXPECT_EQ(run("rxwait \" 5"), 1);
    EXPECT_EQ(out(), "say \"");
}

TEST_F(TerminalWaitsTest, MapsChangeKeysSentAndBytesShown) {
    EXPECT_EQ(run("set omap bsdel,lfcrlf"), 1);
    EXPECT_EQ(run("set imap igncr"), 1);
    // With igncr both CRs from the line are dropped, so the CR in the expected "ab\r\n" is added
    // on the way to the screen.
    fake.line.receive("a\rb\r\n", SECOND);
    fake.keyboard.type("x\b\n", 2 * SECOND);
    fake.keyboard.type(STOP_TWICE, 3 * SECOND);
    EXPECT_EQ(run("term"), 1);
    EXPECT_EQ(fake.line.sent, "x\x7f\r\n");
    EXPECT_NE(out().find("ab\r\n"), std::string::npos);
    EXPECT_EQ(result_of("set omap fast"), -1);
}

TEST_F(TerminalWaitsTest, TxdelayPacesKeysAndLineEnds) {
    EXPECT_EQ(run("set txdelay 5 50"), 1);
    std::vector<std::pair<unsigned char, Micros>> heard;
    fake.line.on_send = [&](FakeLine&, unsigned char c) { heard.push_back({c, fake.clock.now()}); };
    // All four keys are typed at the same moment, so the gaps between the bytes sent come from the
    // delays. The clock counts microseconds: 5 ms is 5000. The CR is heard[2], so the line delay
    // of 50 ms shows between it and heard[3].
    fake.keyboard.type("ab\rc", SECOND);
    fake.keyboard.type(STOP_TWICE, 3 * SECOND);
    EXPECT_EQ(run("term"), 1);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_GE(heard[1].second - heard[0].second, 5000);
    EXPECT_GE(heard[2].second - heard[1].second, 5000);
    EXPECT_GE(heard[3].second - heard[2].second, 50000);
    const char* faulty[] = {"set txdelay", "set txdelay x 5", "set txdelay 5 50 7",
                            "set txdelay 20000"};
    for (const char* line : faulty) {
        SCOPED_TRACE(line);
        EXPECT_EQ(result_of(line), -1);
    }
    // A refused command changes neither delay, even where part of it could be read, such as the 5
    // in "set txdelay x 5".
    EXPECT_EQ(settings().tx_char_delay_ms, 5);
    EXPECT_EQ(settings().tx_line_delay_ms, 50);
}

}  // namespace
}  // namespace zek
