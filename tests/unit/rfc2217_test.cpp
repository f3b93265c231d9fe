// COM-PORT-OPTION (RFC 2217) as the client reads and writes it: the
// requests' bytes, the server's replies and notifications read into the
// remote port's state, and the option through the telnet codec (its offer,
// the server's answer, subnegotiations both ways with IAC doubled).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rfc2217/com_port.h"
#include "platform/telnet.h"

namespace zek {
namespace {

using rfc2217::Command;

// Built by appending one char at a time, so zero bytes stay in the string and values above 127
// keep their bit pattern.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

TEST(Rfc2217Test, RequestsCarryTheirValues) {
    // The rate goes out as four bytes, highest first: 115200 is 0x0001C200, hence 0, 1, 0xC2, 0
    // after the command... here written 0, 1, 0xC2, 0 in that order.
    EXPECT_EQ(rfc2217::request(Command::set_baudrate, 115200), bytes({1, 0, 1, 0xC2, 0}));
    EXPECT_EQ(rfc2217::request(Command::set_baudrate, 0), bytes({1, 0, 0, 0, 0}));
    EXPECT_EQ(rfc2217::request(Command::set_datasize, 7), bytes({2, 7}));
    EXPECT_EQ(rfc2217::request(Command::set_parity, rfc2217::parity_code(Parity::even)),
              bytes({3, 3}));
    EXPECT_EQ(rfc2217::request(Command::set_control, rfc2217::CONTROL_DTR_OFF), bytes({5, 9}));
    EXPECT_EQ(rfc2217::request(Command::set_modemstate_mask, rfc2217::MODEM_LINES),
              bytes({11, 0xF0}));
    // A suspend carries no value, so the 0 passed here is not written and the request is the
    // command byte alone.
    EXPECT_EQ(rfc2217::request(Command::flowcontrol_suspend, 0), bytes({8}));
}

TEST(Rfc2217Test, RepliesAndNotificationsFormTheRemotePort) {
    struct Case {
        std::string payload;
        bool valid;
    };
    // A server's code is the client's command plus 100, so 101 answers command 1. The valid rows
    // also build the port state checked after the loop, so changing one changes those
    // expectations.
    const Case cases[] = {
        {bytes({101, 0, 0, 0x25, 0x80}), true},  // 9600
        {bytes({102, 7}), true},
        {bytes({103, 3}), true},  // even
        {bytes({104, 2}), true},
        {bytes({105, 3}), true},     // hardware flow
        {bytes({107, 0xB8}), true},  // CD, DSR, CTS and a change of CD
        {bytes({108}), true},
        {bytes({100, 'x', 'y'}), true},  // a signature text
        {bytes({101, 0, 0x25}), false},  // too short
        {bytes({102}), false},
        {bytes({102, 7, 7}), false},
        {bytes({1, 0, 0, 0, 0}), false},  // a client's command
        {bytes({113, 1}), false},         // past the commands
        {"", false},
    };
    rfc2217::PortState port;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        rfc2217::Reply reply;
        bool valid = rfc2217::parse_reply(reinterpret_cast<const unsigned char*>(c.payload.data()),
                                          c.payload.size(), reply);
        EXPECT_EQ(valid, c.valid);
        // A refused payload must not reach the port, as its reply may be unset or half filled.
        if (valid) port.take(reply);
    }
    // 0x25 * 256 + 0x80 = 9472 + 128 = 9600, from the first row.
    EXPECT_EQ(port.baud, 9600u);
    EXPECT_EQ(framing_name(port.framing(Framing{})), "7E2");
    EXPECT_EQ(port.framing(Framing{}).flow, Flow::rtscts);
    // 0xB8 is 1011 1000 in binary; dropping the low half leaves 0xB0.
    EXPECT_EQ(port.modem, 0xB0);  // the change bits are not lines
    EXPECT_TRUE(port.suspended);
    // The suspend came from the {108} row; this reply is handed over directly, without parsing.
    port.take({Command::flowcontrol_resume, 0});
    EXPECT_FALSE(port.suspended);
    // The 7 that must survive came from the {102, 7} row.
    port.take({Command::set_datasize, 9});  // no such size: kept as it was
    EXPECT_EQ(port.data_bits, 7u);
}

// Keeps each call in order, so a test can check how often the codec called as well as what it
// passed.
struct Recorder : TelnetOption {
    unsigned char option_number() const override { return rfc2217::OPTION; }
    void option_answered(bool agreed) override { answers.push_back(agreed); }
    void option_subnegotiation(const unsigned char* data, std::size_t size) override {
        subs.emplace_back(reinterpret_cast<const char*>(data), size);
    }
    std::vector<bool> answers;
    std::vector<std::string> subs;
};

// Feeds the input in one call, replaces `data` with the plain bytes left after the telnet
// commands, and returns what the codec wants sent back. The output buffer holds 256 bytes, ample
// for the short inputs here.
std::string receive(TelnetCodec& codec, const std::string& in, std::string& data) {
    std::string wire;
    unsigned char out[256];
    std::size_t n = codec.receive(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out,
                                  sizeof out, wire);
    data.assign(reinterpret_cast<char*>(out), n);
    return wire;
}

TEST(Rfc2217Test, TheOptionGoesThroughTheTelnetCodec) {
    for (bool agree : {true, false}) {
        SCOPED_TRACE(agree);
        Recorder option;
        TelnetCodec codec(TELNET_CALLER, &option);
        std::string wire;
        codec.start(wire);
        EXPECT_NE(wire.find(bytes({255, 251, 44})), std::string::npos);  // WILL COM-PORT-OPTION
        std::string data;
        // 253 is DO and 254 is DONT; the text right behind the answer must come through untouched.
        receive(codec, bytes({255, agree ? 253 : 254, 44}) + "ok", data);
        EXPECT_EQ(data, "ok");
        // Comparing the whole vector also proves that the option was told exactly once.
        EXPECT_EQ(option.answers, std::vector<bool>{agree});
    }
    Recorder option;
    TelnetCodec codec(TELNET_CALLER, &option);
    std::string wire, data;
    codec.start(wire);
    // DO 44 agrees to the option, 255 250 44 opens the subnegotiation and 255 240 closes it.
    // Inside, 255 255 stands for one data byte of 255, so five payload bytes arrive, and the x
    // after the end is plain data again.
    receive(codec, bytes({255, 253, 44, 255, 250, 44, 101, 0, 0, 255, 255, 1, 255, 240}) + "x",
            data);
    EXPECT_EQ(data, "x");
    ASSERT_EQ(option.subs.size(), 1u);
    EXPECT_EQ(option.subs[0], bytes({101, 0, 0, 255, 1}));
    // The offer written by start is still in `wire` and would spoil the exact comparison below.
    wire.clear();
    codec.subnegotiate(44, rfc2217::request(Command::set_baudrate, 0xFF), wire);
    // The value 0xFF is 0, 0, 0, 255 on four bytes. Of the three 255s in a row, the first two are
    // that last byte doubled and the third begins the closing 255 240.
    EXPECT_EQ(wire, bytes({255, 250, 44, 1, 0, 0, 0, 255, 255, 255, 240}));
}

}  // namespace
}  // namespace zek
