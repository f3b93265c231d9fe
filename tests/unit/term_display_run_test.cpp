// The screen writer's run path: term_show_run of any bytes must show exactly
// what term_show of each byte shows, in both displays and with received CR
// shown as CR LF, however the bytes are cut into runs. The texts mix runs of
// text with what breaks them: controls (whose effect shows the column the
// writer counted), sequences, UTF-8, C1 controls, bytes cut mid-sequence.
#include <gtest/gtest.h>

#include "console/output.h"
#include "core/settings.h"
#include "fixture.h"
#include "terminal/term_display.h"

namespace zek {
namespace {

class TermDisplayRunTest : public ZekTest {
  protected:
    // The screen after the bytes, shown one by one or in runs of `cut`.
    std::string shown(const std::string& bytes, std::size_t cut) {
        fake.screen.reset();
        term_display_begin();
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        if (cut == 0) {
            for (unsigned char c : bytes) term_show(c);
        } else {
            for (std::size_t i = 0; i < bytes.size(); i += cut)
                term_show_run(data + i, std::min(cut, bytes.size() - i));
        }
        term_display_end();
        console_output_reset();
        return out();
    }
};

constexpr char WITH_NUL[] = "nul \0 and ctrl \x01\x1f";

TEST_F(TermDisplayRunTest, RunsShowWhatSingleBytesShow) {
    const std::string texts[] = {
        "plain text only ~ and DEL \x7f",
        "abc\tdef\b\bgh\r\nline two\n\ttab after LF\a",
        "no CR before LF\nabc\rdef\r\n\r\n",
        "CR, text, then LF\rdef\nend",
        "\x1b[1;31mred\x1b[0m and \x1b]0;title\a refused \x1b[?1049h alt \x1b[?1049l",
        "split \x1b[3",
        "utf-8 \xc3\xa9t\xc3\xa9 \xe2\x82\xac cut \xe2\x82",
        "c1 \xc2\x9b raw \x9b bad \xff lead \xc3(",
        "\x1b(0lqk\x1b(B box \x1b=keypad\x1b> \x1b"
        "7save\x1b"
        "8",
        std::string(WITH_NUL, sizeof WITH_NUL - 1),
    };
    struct Mode {
        const char* name;
        TermDisplay display;
        ReceivedCr rx_cr;
    };
    const Mode modes[] = {
        {"caret", TermDisplay::caret, ReceivedCr::cr},
        {"pass", TermDisplay::pass, ReceivedCr::cr},
        {"caret_crlf", TermDisplay::caret, ReceivedCr::crlf},
        {"pass_crlf", TermDisplay::pass, ReceivedCr::crlf},
    };
    for (const Mode& m : modes) {
        settings().display = m.display;
        settings().rx_cr = m.rx_cr;
        for (const std::string& text : texts) {
            const std::string expected = shown(text, 0);
            for (std::size_t cut : {1u, 2u, 3u, 7u, 4096u}) {
                SCOPED_TRACE(std::string(m.name) + " cut " + std::to_string(cut) + ": " + text);
                EXPECT_EQ(shown(text, cut), expected);
            }
        }
    }
}

// The column the run path counts is the caret writer's: a TAB after a run
// of text goes to the next multiple of 8, and an LF after it adds the CR.
TEST_F(TermDisplayRunTest, ColumnCountedAcrossARun) {
    EXPECT_EQ(shown("abc\tx\n", 4096), "abc     x\r\n");
    EXPECT_EQ(shown("abcdefgh\tx", 4096), "abcdefgh        x");
    EXPECT_EQ(shown("ab\b\b\bc", 4096), "ab\b\bc");  // no BS past column 0
}

// The far end learns the user's terminal size when terminal mode begins and
// again after the terminal changed it; no change, nothing told.
TEST_F(TermDisplayRunTest, TheFarEndLearnsTheWindowSize) {
    fake.screen.columns_ = 132;
    fake.screen.rows_ = 43;
    fake.screen.resized_ = true;  // a change while at the prompt
    term_display_begin();
    term_display_follow_size();
    fake.screen.columns_ = 100;
    fake.screen.rows_ = 30;
    fake.screen.resized_ = true;
    term_display_follow_size();
    term_display_end();
    EXPECT_EQ(fake.line.events, (std::vector<std::string>{"size 132x43", "size 100x30"}));
}

}  // namespace
}  // namespace zek
