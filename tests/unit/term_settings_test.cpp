// Terminal mode's display, echo and line-end settings against the fake line
// and keyboard, and the set command's rows for them.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "core/results.h"
#include "core/settings.h"
#include "serial/setting_rows.h"
#include "terminal/term_commands.h"
#include "terminal/term_loop.h"

namespace zek {
namespace {

const std::string RESTORE = "\x1b[0m\x1b[?25h";

class TermSettingsTest : public CaptureTest {
  protected:
    // Runs term with `settings_line` applied, the keys typed and the bytes
    // arriving; returns the screen after the banner.
    std::string session(const char* settings_line, const std::string& keys,
                        const std::string& arriving) {
        if (*settings_line) {
            EXPECT_EQ(run(settings_line), 1) << settings_line;
        }
        fake.screen.reset();
        fake.line.sent.clear();
        if (!arriving.empty()) fake.line.receive(arriving, fake.clock.now() + 10);
        if (!keys.empty()) fake.keyboard.type(keys, fake.clock.now() + 100);
        fake.keyboard.type(STOP_TWICE, fake.clock.now() + 2 * SECOND);
        EXPECT_EQ(run("term"), 1);
        std::string shown = out();
        EXPECT_EQ(shown.substr(0, BANNER.size()), BANNER);
        return shown.substr(BANNER.size());
    }
};

TEST_F(TermSettingsTest, EnterSendsWhatTheSettingSays) {
    struct Case {
        const char* line;
        const char* sent;
    };
    const Case cases[] = {
        {"", "ls\rx"},
        {"set enter lf", "ls\nx"},
        {"set enter CRLF", "ls\r\nx"},
        {"set enter cr", "ls\rx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(session(c.line, "ls\rx", ""), "");  // no echo by default
        EXPECT_EQ(fake.line.sent, c.sent);
    }
}

TEST_F(TermSettingsTest, LocalEchoShowsTheKeysSent) {
    EXPECT_EQ(session("set echo on", "ls\r\x01", ""), "ls\r\n^A");
    EXPECT_EQ(fake.line.sent, "ls\r\x01");
    EXPECT_EQ(session("set enter crlf", "a\r", ""), "a\r\n");
    EXPECT_EQ(fake.line.sent, "a\r\n");
    EXPECT_EQ(session("set echo off", "b", ""), "");
}

TEST_F(TermSettingsTest, ReceivedCrShownAsSet) {
    const std::string arriving = "one\rtwo\r\nthree\r";
    EXPECT_EQ(session("", "", arriving), "one\rtwo\r\nthree\r");
    EXPECT_EQ(session("set rxcr crlf", "", arriving), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(session("set display ansi", "", arriving), "one\r\ntwo\r\nthree\r\n" + RESTORE);
}

// The capture file gets the bytes as received, whatever the screen shows.
TEST_F(TermSettingsTest, DisplayChangesTheScreenOnly) {
    const std::string arriving =
        "\x1b[31mred\x1b]0;title\a\x9b"
        "6n\r";
    open_and_capture("log");
    EXPECT_EQ(session("", "", arriving), "^[[31mred^[]0;title\aM-^[6n\r" + COLOUR_HINT);
    EXPECT_EQ(session("set display ansi", "", arriving), "\x1b[31mred\r" + RESTORE);
    EXPECT_EQ(run("cap save"), 1);
    EXPECT_EQ(saved("log"), arriving + arriving);
    // The title and the 8-bit status request were taken out, and set says so.
    fake.screen.reset();
    EXPECT_EQ(run("set"), 1);
    EXPECT_NE(out().find("display ansi dropped 2 sequences in the last terminal mode"),
              std::string::npos)
        << out();
}

// A sequence the far end has not finished when terminal mode ends is taken
// out then, before the modes are put back.
TEST_F(TermSettingsTest, HeldSequenceIsDroppedWhenTerminalModeEnds) {
    EXPECT_EQ(session("set display ansi", "", "\x1b[?1049hfull\x1b[1"),
              "\x1b[?1049hfull\x1b[?1049l" + RESTORE);
}

TEST_F(TermSettingsTest, SetRowsTakeTheirWordsOnly) {
    std::size_t count = 0;
    const SettingRow* rows = setting_rows(count);
    // five of terminal mode, three of ZMODEM, three of XMODEM, four of the
    // line's framing, reconnect, openhost
    ASSERT_EQ(count, 17u);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].get(), 0);  // the default is the first word
        EXPECT_EQ(run(std::string("set ") + rows[i].name + " nonsense"), 0);
        EXPECT_EQ(rows[i].get(), 0);
    }
    fake.screen.reset();
    EXPECT_EQ(run("set display ANSI; set echo on; set enter lf; set rxcr crlf; set"), 1);
    EXPECT_NE(out().find("view in hex off\r\ndisplay = ansi,  echo = on,  enter = lf,  "
                         "rxcr = crlf\r\n"),
              std::string::npos)
        << out();
    EXPECT_EQ(settings().display, TermDisplay::pass);
    EXPECT_TRUE(settings().local_echo);
    EXPECT_EQ(settings().enter, EnterSends::lf);
    EXPECT_EQ(settings().rx_cr, ReceivedCr::crlf);
}

// Each word of each row, given to set, is what that row reads back, and
// every other row keeps its default: no row reads or writes another's field.
TEST_F(TermSettingsTest, EachRowKeepsItsOwnField) {
    std::size_t count = 0;
    const SettingRow* rows = setting_rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (int word = 0; word < int(SETTING_VALUES_MAX) && rows[i].values[word]; ++word) {
            SCOPED_TRACE(std::string(rows[i].name) + " " + rows[i].values[word]);
            settings() = Settings{};
            std::string why;
            fake.line.set_framing(Framing{}, why);  // the framing rows' values are the line's
            ASSERT_EQ(set_word_setting(rows[i].name, rows[i].values[word]), RESULT_TRUE);
            EXPECT_EQ(rows[i].get(), word);
            for (std::size_t other = 0; other < count; ++other) {
                if (other == i) continue;
                EXPECT_EQ(rows[other].get(), 0) << rows[other].name;
            }
        }
    }
}

}  // namespace
}  // namespace zek
