// The telnet data path: what a far end's bytes become, however the reads
// split them, and what our data becomes on the wire.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fixture.h"
#include "platform/telnet.h"

namespace zek {
namespace {

const std::string IAC = "\xff";
const std::string SB = IAC + "\xfa";
const std::string SE = IAC + "\xf0";
const std::string WILL = IAC + "\xfb", WONT = IAC + "\xfc", DO = IAC + "\xfd", DONT = IAC + "\xfe";
const std::string BINARY(1, '\0'), ECHO_OPT = "\x01", SGA = "\x03", TTYPE = "\x18";

std::string bytes(const char* s, std::size_t n) {
    return std::string(s, n);
}

// Feeds `input` in the pieces that `cuts` marks and gathers the data.
std::string feed(TelnetCodec& codec, const std::string& input, const std::vector<std::size_t>& cuts,
                 std::string& wire) {
    std::string data;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(input.size());
    for (std::size_t end : ends) {
        std::string piece = input.substr(from, end - from);
        std::vector<unsigned char> out(piece.size() + 1);
        std::size_t n = codec.receive(reinterpret_cast<const unsigned char*>(piece.data()),
                                      piece.size(), out.data(), out.size(), wire);
        data.append(reinterpret_cast<const char*>(out.data()), n);
        from = end;
    }
    return data;
}

// Every way of reading the input that matters: whole, a byte at a time, and
// (for short inputs) cut in two at every place.
std::vector<std::vector<std::size_t>> ways_to_read(const std::string& input) {
    std::vector<std::vector<std::size_t>> ways{{}};
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < input.size(); ++i) every.push_back(i);
    ways.push_back(every);
    if (input.size() <= 80)
        for (std::size_t i = 1; i < input.size(); ++i) ways.push_back({i});
    return ways;
}

std::string send(TelnetCodec& codec, const std::string& data) {
    std::string wire;
    codec.send(reinterpret_cast<const unsigned char*>(data.data()), data.size(), wire);
    return wire;
}

// Passes the wire bytes of each codec to the other until neither has more.
void converse(TelnetCodec& a, std::string& a_wire, TelnetCodec& b, std::string& b_wire) {
    for (int turn = 0; turn < 10 && !(a_wire.empty() && b_wire.empty()); ++turn) {
        std::string to_b = a_wire, to_a = b_wire;
        a_wire.clear();
        b_wire.clear();
        EXPECT_EQ(feed(b, to_b, {}, b_wire), "");
        EXPECT_EQ(feed(a, to_a, {}, a_wire), "");
    }
}

struct InputCase {
    const char* name;
    std::string input;
    std::string data;  // what the program reads
};

// A far end that does not send in binary: its commands, however odd, never
// come through as data, and its line ends read as CR.
TEST(TelnetCodec, CommandsNeverReachTheData) {
    const std::string long_sb = SB + TTYPE + std::string(20000, 'x') + SE;
    const InputCase cases[] = {
        {"plain text", "hello there", "hello there"},
        {"CR LF and CR NUL read as CR", "a\r\nb" + bytes("\r\0c", 3), "a\rb\rc"},
        {"CR CR LF", "\r\r\n", "\r\r"},
        {"lone LF and CR before text", "a\nb\rx", "a\nb\rx"},
        {"doubled IAC is one 255", IAC + IAC + "z",
         "\xff"
         "z"},
        {"single-byte commands",
         "a" + IAC +
             "\xf1"
             "b" +
             IAC +
             "\xf6"
             "c" +
             IAC +
             "\xf9"
             "d" +
             IAC +
             "\xf4"
             "e" +
             IAC + "\xf2",
         "abcde"},
        {"undefined command bytes",
         "a" + IAC + bytes("\0", 1) + "b" + IAC +
             "A"
             "c",
         "abc"},
        {"options we do not know",
         "a" + DO + TTYPE + "b" + WILL +
             "\x1f"
             "c" +
             DONT +
             "\x99"
             "d",
         "abcd"},
        {"terminal type request", SB + TTYPE + "\x01" + SE + "ok", "ok"},
        {"subnegotiation with doubled IAC",
         SB + "\x27" + bytes("\0\3", 2) + IAC + IAC + "\x02" + SE + "ok", "ok"},
        {"subnegotiation cut by a command",
         SB + TTYPE + "abc" + IAC +
             "\xf1"
             "ok",
         "ok"},
        {"environment ending in ESC", SB + "\x27" + bytes("\0\0\2", 3) + SE + "ok", "ok"},
        {"environment without a variable", SB + "\x27" + bytes("\0\x05", 2) + SE + "ok", "ok"},
        {"environment with values", SB + "\x27" + bytes("\0\0USER\1ann\3X\1v", 14) + SE + "ok",
         "ok"},
        {"server status garbage", SB + "\x46" + "\x02\x02\x01" + SE + "ok", "ok"},
        {"server status names only",
         SB + "\x46" +
             "\x01"
             "a"
             "\x01"
             "b" +
             SE + "ok",
         "ok"},
        {"ZMP without its NUL", SB + "\x5d" + "abc" + SE + "ok", "ok"},
        {"ZMP of empty words", SB + "\x5d" + bytes("\0\0\0", 3) + SE + "ok", "ok"},
        {"empty subnegotiation", SB + TTYPE + SE + "ok", "ok"},
        {"end of subnegotiation alone", SE + "ok", "ok"},
        {"subnegotiation longer than any buffer", "a" + long_sb + "ok", "aok"},
        {"overlong subnegotiation holding IAC IAC",
         long_sb.substr(0, 17000) + IAC + IAC + "yy" + SE + "ok", "ok"},
        {"subnegotiation never ended", "ok" + SB + TTYPE + "no end", "ok"},
        {"IAC at the very end", "ab" + IAC, "ab"},
    };
    for (const InputCase& c : cases) {
        for (const auto& cuts : ways_to_read(c.input)) {
            SCOPED_TRACE(std::string(c.name) + ", pieces: " + std::to_string(cuts.size() + 1));
            TelnetCodec codec(TELNET_ANSWERER);
            std::string wire;
            EXPECT_EQ(feed(codec, c.input, cuts, wire), c.data);
            EXPECT_FALSE(codec.broken());
        }
    }
}

// When we placed the call, the far end's CR LF outside binary is its new
// line and stays one; its CR NUL is still a bare CR.
TEST(TelnetCodec, ACallerKeepsTheFarEndsNewLines) {
    for (const auto& cuts : ways_to_read("a\r\nb" + bytes("\r\0c\r", 4))) {
        TelnetCodec codec(TELNET_CALLER);
        std::string wire;
        EXPECT_EQ(feed(codec, "a\r\nb" + bytes("\r\0c\r", 4), cuts, wire), "a\r\nb\rc\r");
    }
}

// Once the far end sends in binary, its bytes are kept as sent, except that
// IAC IAC is still one 255.
TEST(TelnetCodec, BinaryFromTheFarEndKeepsEveryByte) {
    TelnetCodec codec(TELNET_ANSWERER);
    std::string wire;
    codec.start(wire);
    wire.clear();
    EXPECT_EQ(feed(codec, WILL + BINARY, {}, wire), "");
    ASSERT_TRUE(codec.binary_in());
    std::string block = bytes("\r\0\r\n\n\r", 6) + IAC + IAC + "\x01\xfe";
    EXPECT_EQ(feed(codec, block, {}, wire), bytes("\r\0\r\n\n\r\xff\x01\xfe", 9));
    // The far end stops sending in binary: the CR rule is back.
    EXPECT_EQ(feed(codec, WONT + BINARY + bytes("\r\0", 2), {}, wire), "\r");
}

struct ReplyCase {
    const char* name;
    TelnetSide side;
    std::string input;
    std::string reply;
};

// Requests are answered by the Q method: agreed when we support the option,
// refused otherwise, and nothing for a request already in force.
TEST(TelnetCodec, RequestsAreAnsweredOnce) {
    const ReplyCase cases[] = {
        {"unknown option asked of us", TELNET_ANSWERER, DO + TTYPE, WONT + TTYPE},
        {"unknown option offered", TELNET_ANSWERER, WILL + TTYPE, DONT + TTYPE},
        {"binary asked of us", TELNET_ANSWERER, DO + BINARY, WILL + BINARY},
        {"binary offered", TELNET_CALLER, WILL + BINARY, DO + BINARY},
        {"a host echoes", TELNET_ANSWERER, DO + ECHO_OPT, WILL + ECHO_OPT},
        {"a host does not let its caller echo", TELNET_ANSWERER, WILL + ECHO_OPT, DONT + ECHO_OPT},
        {"a caller lets the host echo", TELNET_CALLER, WILL + ECHO_OPT, DO + ECHO_OPT},
        {"a caller does not echo", TELNET_CALLER, DO + ECHO_OPT, WONT + ECHO_OPT},
        {"a repeated request", TELNET_ANSWERER, DO + SGA + DO + SGA + DO + SGA, WILL + SGA},
        {"refusing what is off", TELNET_ANSWERER, DONT + BINARY + WONT + BINARY, ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TelnetCodec codec(c.side);
        std::string wire;
        EXPECT_EQ(feed(codec, c.input, {}, wire), "");
        EXPECT_EQ(wire, c.reply);
    }
}

TEST(TelnetCodec, OffersAtTheStartOfACall) {
    std::string answerer, caller;
    TelnetCodec a(TELNET_ANSWERER), c(TELNET_CALLER);
    a.start(answerer);
    c.start(caller);
    for (const std::string& offer : {WILL + BINARY, DO + BINARY, WILL + SGA, DO + SGA}) {
        EXPECT_NE(answerer.find(offer), std::string::npos);
        EXPECT_NE(caller.find(offer), std::string::npos);
    }
    EXPECT_NE(answerer.find(WILL + ECHO_OPT), std::string::npos);
    EXPECT_EQ(caller.find(ECHO_OPT), std::string::npos);
}

// Two ends of our own agree on binary both ways, and then every byte value,
// 255 and the line ends included, crosses unchanged in both directions.
TEST(TelnetCodec, TwoEndsAgreeOnBinaryAndPassEveryByte) {
    TelnetCodec caller(TELNET_CALLER), answerer(TELNET_ANSWERER);
    std::string c_wire, a_wire;
    caller.start(c_wire);
    answerer.start(a_wire);
    converse(caller, c_wire, answerer, a_wire);
    ASSERT_TRUE(caller.binary_in() && caller.binary_out());
    ASSERT_TRUE(answerer.binary_in() && answerer.binary_out());
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += bytes("\r\0\r\n\xff\xff\r", 7);
    std::string wire = send(caller, all);
    EXPECT_EQ(wire.size(), all.size() + 3);  // three 255s doubled
    EXPECT_EQ(feed(answerer, wire, {}, a_wire), all);
    EXPECT_EQ(feed(caller, send(answerer, all), {}, c_wire), all);
}

// A far end that refuses binary gets the network virtual terminal's line
// ends from us: a bare CR goes as CR NUL.
TEST(TelnetCodec, SendingWithoutBinary) {
    TelnetCodec codec(TELNET_ANSWERER);
    std::string wire;
    codec.start(wire);
    wire.clear();
    feed(codec, DONT + BINARY + WONT + BINARY, {}, wire);
    ASSERT_FALSE(codec.binary_out());
    EXPECT_EQ(send(codec, "a\rb\r\nc\r"), bytes("a\r\0b\r\nc\r\0", 9));
    EXPECT_EQ(send(codec,
                   "\xff"
                   "x"),
              "\xff\xff"
              "x");
    feed(codec, DO + BINARY, {}, wire);
    ASSERT_TRUE(codec.binary_out());
    EXPECT_EQ(send(codec, "a\rb\xff"), "a\rb\xff\xff");
}

// A far end that starts compressing a stream that was never negotiated
// cannot be read any more: nothing after it shows, and the call is marked
// broken so the line hangs up.
TEST(TelnetCodec, UnaskedCompressionBreaksTheCall) {
    TelnetCodec codec(TELNET_ANSWERER);
    std::string wire;
    std::string input = "before" + SB + "\x56" + SE + "\x78\x9c garbage that is no stream";
    EXPECT_EQ(feed(codec, input, {}, wire), "before");
    EXPECT_TRUE(codec.broken());
    EXPECT_EQ(feed(codec, "after", {}, wire), "");
}

// The echo option of the answering side follows the caller's answers and
// the mode: a caller that refuses it is not echoed and not asked again; one
// that took it is told WONT ECHO and WILL ECHO as the echo is withdrawn and
// offered again.
TEST(TelnetEcho, FollowsTheCallersAnswersAndTheMode) {
    std::string wire;
    TelnetCodec refusing(TELNET_ANSWERER);
    refusing.start(wire);
    EXPECT_TRUE(refusing.we_echo());  // until the caller answers, as before
    feed(refusing, DONT + ECHO_OPT, {}, wire);
    EXPECT_FALSE(refusing.we_echo());
    wire.clear();
    refusing.offer_echo(false, wire);
    refusing.offer_echo(true, wire);
    EXPECT_EQ(wire.find(WILL + ECHO_OPT), std::string::npos);

    TelnetCodec taking(TELNET_ANSWERER);
    taking.start(wire);
    feed(taking, DO + ECHO_OPT, {}, wire);
    EXPECT_TRUE(taking.we_echo());
    wire.clear();
    taking.offer_echo(false, wire);
    EXPECT_EQ(wire, WONT + ECHO_OPT);
    feed(taking, DONT + ECHO_OPT, {}, wire);
    wire.clear();
    taking.offer_echo(true, wire);
    EXPECT_EQ(wire, WILL + ECHO_OPT);
    feed(taking, DO + ECHO_OPT, {}, wire);
    EXPECT_TRUE(taking.we_echo());
}

TEST(TelnetBreak, IsIacBrk) {
    std::string wire;
    TelnetCodec codec(TELNET_CALLER);
    codec.send_break(wire);
    EXPECT_EQ(wire, IAC + "\xf3");
}

const std::string NAWS = "\x1f", TSPEED = "\x20";
const std::string SEND(1, '\x01'), IS(1, '\0');

// The user's terminal as a server we called hears of it: the window size
// once agreed and again on each change (a byte 255 of it doubled), the type
// by the display, the speed; the answering side agrees to none of them.
class TelnetTerminalTest : public ZekTest {};

TEST_F(TelnetTerminalTest, WindowSizeOnceAgreedAndOnEachChange) {
    TelnetCodec codec(TELNET_CALLER);
    std::string wire;
    codec.set_terminal({100, 30, 0}, wire);
    EXPECT_EQ(wire, "");  // not asked for yet
    EXPECT_EQ(feed(codec, DO + NAWS, {}, wire), "");
    EXPECT_EQ(wire, WILL + NAWS + SB + NAWS + bytes("\0\x64\0\x1e", 4) + SE);
    wire.clear();
    codec.set_terminal({100, 30, 9600}, wire);
    EXPECT_EQ(wire, "");  // the same size again
    codec.set_terminal({255, 24, 9600}, wire);
    EXPECT_EQ(wire, SB + NAWS + bytes("\0\xff\xff\0\x18", 5) + SE);
    wire.clear();
    feed(codec, DONT + NAWS, {}, wire);
    wire.clear();
    codec.set_terminal({80, 24, 9600}, wire);
    EXPECT_EQ(wire, "");  // refused: nothing more
}

TEST_F(TelnetTerminalTest, TypeByTheDisplayAndSpeedWhenAsked) {
    const char* was = std::getenv("TERM");
    const std::string saved = was ? was : "";
    const struct {
        const char* name;
        TermDisplay display;
        const char* term;  // null: unset
        std::string type;
    } cases[] = {
        {"ansi", TermDisplay::pass, "xterm-256color", "xterm-256color"},
        {"caret", TermDisplay::caret, "xterm-256color", "dumb"},
        {"ansi without TERM", TermDisplay::pass, nullptr, "ansi"},
        {"ansi with a strange TERM", TermDisplay::pass, "x\x1b]0;t\a", "ansi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().display = c.display;
        if (c.term)
            setenv("TERM", c.term, 1);
        else
            unsetenv("TERM");
        TelnetCodec codec(TELNET_CALLER);
        std::string wire;
        codec.set_terminal({80, 24, 2400}, wire);
        feed(codec, DO + TTYPE + DO + TSPEED, {}, wire);
        EXPECT_EQ(wire, WILL + TTYPE + WILL + TSPEED);
        wire.clear();
        feed(codec, SB + TTYPE + SEND + SE + SB + TSPEED + SEND + SE, {}, wire);
        EXPECT_EQ(wire, SB + TTYPE + IS + c.type + SE + SB + TSPEED + IS + "2400,2400" + SE);
    }
    if (was)
        setenv("TERM", saved.c_str(), 1);
    else
        unsetenv("TERM");
}

// A server that asks without end is answered a few times, not without end,
// so the replies stay in proportion to what it sends.
TEST_F(TelnetTerminalTest, RequestsWithoutEndAreAnsweredAFewTimes) {
    TelnetCodec codec(TELNET_CALLER);
    std::string wire;
    codec.set_terminal({80, 24, 2400}, wire);
    feed(codec, DO + TTYPE + DO + TSPEED, {}, wire);
    wire.clear();
    std::string asks;
    for (int i = 0; i < 50; ++i) asks += SB + TTYPE + SEND + SE + SB + TSPEED + SEND + SE;
    feed(codec, asks, {}, wire);
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = wire.find(what); at != std::string::npos;
             at = wire.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(SB + TTYPE + IS), 4u);
    EXPECT_EQ(count(SB + TSPEED + IS), 4u);
}

TEST_F(TelnetTerminalTest, NothingToldUnaskedOrOnTheAnsweringSide) {
    TelnetCodec caller(TELNET_CALLER);
    std::string wire;
    feed(caller, SB + TTYPE + SEND + SE + SB + TSPEED + SEND + SE, {}, wire);
    EXPECT_EQ(wire, "");  // never agreed to
    TelnetCodec answerer(TELNET_ANSWERER);
    answerer.set_terminal({100, 30, 9600}, wire);
    feed(answerer, DO + NAWS + DO + TTYPE + DO + TSPEED + SB + TTYPE + SEND + SE, {}, wire);
    EXPECT_EQ(wire, WONT + NAWS + WONT + TTYPE + WONT + TSPEED);
}

}  // namespace
}  // namespace zek
