// The line's framing and flow control as words (the line's name, the set
// rows), refused on a line that cannot make them, and the modem-line
// choices of the open and of the end, against the fake line.
#include "platform/line_framing.h"

#include <gtest/gtest.h>

#include "core/results.h"
#include "fixture.h"
#include "platform/serial_port.h"
#include "serial/driver.h"
#include "transfer/estimate.h"

namespace zek {
namespace {

class LineFramingTest : public ZekTest {};

TEST_F(LineFramingTest, FramingWordsAndTheirBits) {
    struct Case {
        const char* word;
        bool valid;
        unsigned data_bits;
        Parity parity;
        unsigned stop_bits;
        unsigned bits_per_char;
    };
    const Case cases[] = {
        {"8N1", true, 8, Parity::none, 1, 10},  {"7E1", true, 7, Parity::even, 1, 10},
        {"8o2", true, 8, Parity::odd, 2, 12},   {"7S1", true, 7, Parity::space, 1, 10},
        {"8M1", true, 8, Parity::mark, 1, 11},  {"5N2", true, 5, Parity::none, 2, 8},
        {"9N1", false, 8, Parity::none, 1, 10}, {"4N1", false, 8, Parity::none, 1, 10},
        {"8X1", false, 8, Parity::none, 1, 10}, {"8N3", false, 8, Parity::none, 1, 10},
        {"8N", false, 8, Parity::none, 1, 10},  {"8N11", false, 8, Parity::none, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Framing f;
        EXPECT_EQ(parse_framing(c.word, f), c.valid);
        EXPECT_EQ(f.data_bits, c.data_bits);
        EXPECT_EQ(f.parity, c.parity);
        EXPECT_EQ(f.stop_bits, c.stop_bits);
        EXPECT_EQ(framing_bits_per_char(f), c.bits_per_char);
        if (c.valid) {
            EXPECT_EQ(framing_name(f),
                      std::string(c.word).substr(0, 1) + char(std::toupper(c.word[1])) + c.word[2]);
        }
    }
}

TEST_F(LineFramingTest, LineChoicesAfterThePath) {
    LineChoices choices;
    std::string error;
    ASSERT_TRUE(parse_line_choices("7E1,RTSCTS,nodtr,norts,keepdtr", choices, error)) << error;
    EXPECT_EQ(framing_name(choices.framing), "7E1");
    EXPECT_EQ(choices.framing.flow, Flow::rtscts);
    EXPECT_TRUE(choices.framing_given);
    EXPECT_TRUE(choices.modem.dtr_low_at_open);
    EXPECT_TRUE(choices.modem.rts_low_at_open);
    EXPECT_TRUE(choices.modem.keep_at_exit);

    const struct {
        const char* words;
        const char* error;
    } faults[] = {
        {"9N1", "no framing 9N1 (data bits 5 to 8, parity N, E, O, M or S, stop bits 1 or 2)"},
        {"8N1,fast",
         "no option fast (FRAMING such as 8N1, rtscts, xonxoff, none, nodtr, norts, "
         "keepdtr)"},
        {"8N1,", "an empty word among its options"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.words);
        LineChoices c;
        EXPECT_FALSE(parse_line_choices(f.words, c, error));
        EXPECT_EQ(error, f.error);
    }
}

// Each row changes one part of the framing on the line and shows on the
// line of its own; a line that cannot make a framing refuses it, with what
// it says, and keeps the one it had.
TEST_F(LineFramingTest, SetRowsChangeTheLineAndAreRefusedWhereItCannot) {
    EXPECT_EQ(run("set bits 7; set parity EVEN; set stopbits 2; set flow rtscts"), 1);
    Framing f = fake.line.framing();
    EXPECT_EQ(framing_name(f), "7E2");
    EXPECT_EQ(f.flow, Flow::rtscts);
    EXPECT_EQ(line_data_bits(), 7u);
    fake.screen.reset();
    run("set");
    EXPECT_NE(out().find("\r\nbits = 7,  parity = even,  stopbits = 2,  flow = rtscts\r\n"),
              std::string::npos)
        << out();
    for (const char* wrong : {"set bits 9", "set parity x", "set stopbits 3", "set flow dsr"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(run(wrong), 0);
        EXPECT_EQ(fake.line.framing(), f);
    }
    fake.line.refuse_framing = true;
    fake.line.refusal = "the server refused 5 data bits";
    fake.screen.reset();
    EXPECT_EQ(run("set bits 5"), 0);
    EXPECT_NE(out().find("the server refused 5 data bits"), std::string::npos) << out();
    EXPECT_EQ(fake.line.framing(), f);
}

// XMODEM, YMODEM and ZMODEM carry every bit of a byte: on a 7-bit line they
// say so and send nothing.
TEST_F(LineFramingTest, EightBitTransfersRefuseASevenBitLine) {
    ASSERT_EQ(run("set bits 7"), 1);
    const struct {
        const char* statement;
        const char* said;
    } cases[] = {
        {"rn x.bin", "XMODEM needs 8 data bits; the line has 7 (set bits 8)"},
        {"sb x.bin", "YMODEM needs 8 data bits; the line has 7 (set bits 8)"},
        {"rz", "ZMODEM needs 8 data bits; the line has 7 (set bits 8)"},
        {"sz x.bin", "ZMODEM needs 8 data bits; the line has 7 (set bits 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        fake.screen.reset();
        EXPECT_EQ(run(c.statement), 0);
        EXPECT_NE(out().find(c.said), std::string::npos) << out();
    }
    EXPECT_EQ(fake.line.sent, "");
}

// The transfer estimate counts the bits of a character as the framing has them.
TEST_F(LineFramingTest, EstimateCountsTheFramingsBits) {
    EXPECT_EQ(xm_estimate(1200, 10000), 78 * 11);           // 132 bytes of 10 bits: 11 tenths
    EXPECT_EQ(xm_estimate(1200, 10000, {}, 12), 78 * 13);   // 8O2, 12 bits: 13.2 tenths
    EXPECT_EQ(xm_estimate(115200, 1152000, {}, 11), 1134);  // 9000 blocks of 11-bit bytes (7E2)
}

// nodtr and norts lower the lines as the port opens; keepdtr leaves them as
// they are when quit would drop them.
TEST_F(LineFramingTest, ModemChoicesAtTheOpenAndAtTheEnd) {
    apply_open_choices(fake.line, ModemChoices{true, false, false});
    EXPECT_EQ(fake.line.events, std::vector<std::string>{"DTR off"});
    fake.line.events.clear();
    apply_open_choices(fake.line, ModemChoices{false, true, false});
    EXPECT_EQ(fake.line.events, std::vector<std::string>{"RTS off"});
    fake.line.events.clear();
    apply_open_choices(fake.line, ModemChoices{});
    EXPECT_TRUE(fake.line.events.empty());

    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        fake.line.events.clear();
        fake.line.choices.keep_at_exit = keep;
        EXPECT_EQ(exit_status_of([this] { run("quit"); }), 0);
        if (keep)
            EXPECT_TRUE(fake.line.events.empty());
        else
            EXPECT_EQ(fake.line.events, (std::vector<std::string>{"RTS off", "DTR off"}));
    }
}

TEST_F(LineFramingTest, ReconnectSettingReachesTheLine) {
    EXPECT_EQ(run("set reconnect off"), 1);
    EXPECT_FALSE(fake.line.reconnect);
    fake.screen.reset();
    run("set");
    EXPECT_NE(out().find("reconnect = off"), std::string::npos) << out();
    EXPECT_EQ(run("set reconnect on"), 1);
    EXPECT_TRUE(fake.line.reconnect);
}

}  // namespace
}  // namespace zek
