// The display filter on its own: which sequences pass through raw, which are
// taken out in pass-through and shown in caret form in caret display;
// sequences split at every byte; unterminated ones; the count of what was
// taken out; and the modes put back at the end.
#include "terminal/display_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace zek {
namespace {

// What the screen shows: raw bytes as they are, the caret writer's bytes as
// it shows them (controls other than BEL, BS, TAB, LF and CR as ^ and a letter).
void render(const FilterOutput& out, std::string& screen) {
    for (std::size_t i = 0; i < out.size; ++i) {
        unsigned char b = out.bytes[i].byte;
        bool moves = b == 7 || b == 8 || b == 9 || b == 10 || b == 13;
        if (!out.bytes[i].raw && (b < 32 || b == 127) && !moves) {
            screen += '^';
            screen += static_cast<char>(b + 64);
        } else {
            screen += static_cast<char>(b);
        }
    }
}

std::string feed(DisplayFilter& f, const std::string& bytes) {
    std::string screen;
    for (char c : bytes) {
        FilterOutput out;
        filter_byte(f, static_cast<unsigned char>(c), out);
        render(out, screen);
    }
    return screen;
}

std::string shown(bool pass, const std::string& bytes) {
    DisplayFilter f;
    f.pass = pass;
    std::string screen = feed(f, bytes);
    FilterOutput out;
    filter_flush(f, out);
    render(out, screen);
    return screen;
}

struct Case {
    const char* name;
    std::string in;
    std::string pass;   // the screen in pass-through
    std::string caret;  // the screen in caret display
};

const std::string E = "\x1b";

const Case CASES[] = {
    {"sgr_colours", E + "[1;31mred" + E + "[0m", E + "[1;31mred" + E + "[0m", "^[[1;31mred^[[0m"},
    {"truecolour", E + "[38;2;1;2;3m" + E + "[48:5:196m", E + "[38;2;1;2;3m" + E + "[48:5:196m",
     "^[[38;2;1;2;3m^[[48:5:196m"},
    {"cursor_and_erase", E + "[10;20H" + E + "[2J" + E + "[K" + E + "[5A" + E + "[G",
     E + "[10;20H" + E + "[2J" + E + "[K" + E + "[5A" + E + "[G", "^[[10;20H^[[2J^[[K^[[5A^[[G"},
    {"region_insert_delete", E + "[3;20r" + E + "[2L" + E + "[P" + E + "[4@" + E + "[S",
     E + "[3;20r" + E + "[2L" + E + "[P" + E + "[4@" + E + "[S", "^[[3;20r^[[2L^[[P^[[4@^[[S"},
    {"private_modes", E + "[?25l" + E + "[?1049h" + E + "[?2004h" + E + "[?1;25h",
     E + "[?25l" + E + "[?1049h" + E + "[?2004h" + E + "[?1;25h",
     "^[[?25l^[[?1049h^[[?2004h^[[?1;25h"},
    {"short_escapes", E + "7" + E + "8" + E + "M" + E + "=" + E + "(0qq" + E + "(B" + E + "[2 q",
     E + "7" + E + "8" + E + "M" + E + "=" + E + "(0qq" + E + "(B" + E + "[2 q",
     "^[7^[8^[M^[=^[(0qq^[(B^[[2 q"},
    {"text_and_controls", "a\tb\r\n\a\b\x01\x0e", "a\tb\r\n\a\b^A^N", "a\tb\r\n\a\b^A^N"},
    {"utf8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"osc52_clipboard", E + "]52;c;aGk=\ax", "x", "^[]52;c;aGk=\ax"},
    {"osc0_title", E + "]0;pwned" + E + "\\x", "x", "^[]0;pwned^[\\x"},
    {"osc8_link", E + "]8;;http://x/" + E + "\\", "", "^[]8;;http://x/^[\\"},
    {"dcs", E + "P$q\"p" + E + "\\", "", "^[P$q\"p^[\\"},
    {"apc_pm_sos",
     E + "_a" + E + "^b" + E +
         "Xc\x18"
         "d",
     "d", "^[_a^[^b^[Xc^Xd"},
    {"string_ended_by_a_sequence", E + "]0;t" + E + "[1mx", E + "[1mx", "^[]0;t^[[1mx"},
    {"status_requests", E + "[6n" + E + "[5n" + E + "[c" + E + "[>c" + E + "[?6n", "",
     "^[[6n^[[5n^[[c^[[>c^[[?6n"},
    {"window_and_keys", E + "[18t" + E + "[>4;2m" + E + "[?1000h" + E + "c", "",
     "^[[18t^[[>4;2m^[[?1000h^[c"},
    {"what_full_screen_programs_send",
     E + "[22;0;0t" + E + "[?1006;1000h" + E + "[?1004l" + E + "[>4;m" + E + "[?4m" + E + "[3J" +
         E + ")0" + E + "#8" + E + "%G" + E + "(Ax",
     "x", "^[[22;0;0t^[[?1006;1000h^[[?1004l^[[>4;m^[[?4m^[[3J^[)0^[#8^[%G^[(Ax"},
    {"c1_raw",
     "\x9b"
     "31m\x9d"
     "0;x\a\x90\x85\x9cy",
     "y", "M-^[31mM-^]0;x\aM-^PM-^EM-^\\y"},
    {"c1_in_utf8",
     "\xc2\x9b"
     "6n\xc2\x80z",
     "z", "M-^[6nM-^@z"},
    {"broken_utf8",
     "\xe2\x82"
     "A\xc3",
     "\xe2M-^BA\xc3", "\xe2M-^BA\xc3"},
    {"control_inside_csi", E + "[1\a" + E + E + "[m", "\a" + E + "[m", "^[[1\a^[^[[m"},
    {"scrollback_erase_and_huge_counts", E + "[3J" + E + "[3;J" + E + "[99999999b" + E + "[1000L",
     "", "^[[3J^[[3;J^[[99999999b^[[1000L"},
    {"small_counts_pass", E + "[999b" + E + "[2J" + E + "[1;3H",
     E + "[999b" + E + "[2J" + E + "[1;3H", "^[[999b^[[2J^[[1;3H"},
    {"overlong", E + "[" + std::string(70, '1') + "mx", "x", "^[[" + std::string(70, '1') + "mx"},
    {"unterminated", E + "]0;" + std::string(300, 't'), "", "^[]0;" + std::string(300, 't')},
};

TEST(DisplayFilter, PassThroughAndCaretFormByCase) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(true, c.in), c.pass);
        EXPECT_EQ(shown(false, c.in), c.caret);
    }
}

// Cut in two at every boundary, each case shows the same as whole, and the
// first part of a sequence that passes gives nothing raw before it is whole.
TEST(DisplayFilter, SequencesSplitAtEveryByteAreJudgedWhole) {
    for (const Case& c : CASES) {
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            DisplayFilter f;
            f.pass = true;
            std::string first = feed(f, c.in.substr(0, cut));
            std::string rest = feed(f, c.in.substr(cut));
            FilterOutput out;
            filter_flush(f, out);
            render(out, rest);
            EXPECT_EQ(first + rest, c.pass);
        }
    }
    const std::string whole = E + "[38;5;196m";
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        DisplayFilter f;
        f.pass = true;
        EXPECT_EQ(feed(f, whole.substr(0, cut)), "") << cut;
        EXPECT_EQ(feed(f, whole.substr(cut)), whole) << cut;
    }
}

TEST(DisplayFilter, HeldBytesAreTakenOutAtTheEnd) {
    DisplayFilter f;
    f.pass = true;
    EXPECT_EQ(feed(f, E + "[12;"), "");
    FilterOutput out;
    filter_flush(f, out);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(f.dropped, 1u);
    EXPECT_EQ(feed(f, "x"), "x");  // afresh after the flush

    DisplayFilter caret;
    feed(caret, "\xe2\x82");
    filter_flush(caret, out);
    std::string screen;
    render(out, screen);
    EXPECT_EQ(screen, "\xe2M-^B");  // a cut character is shown, in either display
}

// Each sequence taken out counts once, however it ended; what passes counts not.
TEST(DisplayFilter, CountsTheSequencesTakenOut) {
    const struct {
        std::string in;
        unsigned long dropped;
    } cases[] = {
        {E + "[31m" + E + "[6n" + E + "]0;t" + E + "\\" + E + "]0;t\a", 3},
        {E + "P1" + E + "[1m" + E + "[?1000h", 2},
        {"\x9b"
         "6n\x9d"
         "x\x9c\xc2\x85",
         3},
        {E + "[" + std::string(100, '1') + "m" + E + "#8", 2},
    };
    for (const auto& c : cases) {
        DisplayFilter f;
        f.pass = true;
        feed(f, c.in);
        EXPECT_EQ(f.dropped, c.dropped) << c.in;
    }
}

TEST(DisplayFilter, LeavingPutsBackWhatTheFarEndSwitchedOn) {
    DisplayFilter caret;
    feed(caret, E + "[?1049h");
    EXPECT_EQ(filter_restore(caret), "");

    DisplayFilter plain;
    plain.pass = true;
    feed(plain, E + "[31m");
    EXPECT_EQ(filter_restore(plain), E + "[0m" + E + "[?25h");

    DisplayFilter full;
    full.pass = true;
    feed(full, E + "[?1049h" + E + "[?2004h" + E + "[?1h" + E + "=" + E + "(0" + E + "[1;20r");
    EXPECT_EQ(filter_restore(full), E + "[?1049l" + E + "7" + E + "[r" + E + "8" + E + "[?1l" + E +
                                        ">" + E + "[?2004l" + E + "(B" + E + "[0m" + E + "[?25h");

    DisplayFilter modes;
    modes.pass = true;
    modes.columns = 30;
    feed(modes, E + "[4h" + E + "[?7l" + E + "[3g" + E + "H" + E + "[5 q" + E + "[?12h");
    EXPECT_EQ(filter_restore(modes), E + "[4l" + E + "[?7h" + E + "7" + E + "[3g\r" + E + "[8C" +
                                         E + "H" + E + "[8C" + E + "H" + E + "[8C" + E + "H" + E +
                                         "8" + E + "[0 q" + E + "[?12l" + E + "[0m" + E + "[?25h");

    DisplayFilter undone;
    undone.pass = true;
    feed(undone, E + "[?1049h" + E + "[?1049l");
    EXPECT_EQ(filter_restore(undone), E + "[0m" + E + "[?25h");
}

// A CSI whose parameters fill the bound exactly, then its final byte (found by
// fuzzing the filter): the final was held past the end of the buffer. It is
// taken out whole now.
TEST(DisplayFilter, FinalByteOfASequenceThatFillsTheBound) {
    DisplayFilter f;
    f.pass = true;
    std::string in = "\x1b[" + std::string(FILTER_HOLD_MAX - 2, ';') + "m";
    std::string raw, caret;
    for (char c : in) {
        FilterOutput out;
        filter_byte(f, static_cast<unsigned char>(c), out);
        for (std::size_t i = 0; i < out.size; ++i)
            (out.bytes[i].raw ? raw : caret) += static_cast<char>(out.bytes[i].byte);
    }
    EXPECT_EQ(raw, "");
    EXPECT_EQ(caret, "");
    EXPECT_EQ(f.held_size, 0u);
}

}  // namespace
}  // namespace zek
