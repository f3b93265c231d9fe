// The client's side of COM-PORT-OPTION (RFC 2217), fed what a port server may
// send: the bytes go through the telnet codec with the option offered, split
// into reads anywhere, and every subnegotiation of the option is read as a
// reply into the state of the remote port. The state must stay within what
// the option can mean (5 to 8 data bits, 1 or 2 stop bits, modem lines in
// the high four bits), and a request read back as its reply must give the
// value that was asked for.
#include <algorithm>
#include <string>

#include "platform/rfc2217/com_port.h"
#include "platform/telnet.h"
#include "support.h"

namespace zek {
namespace {

struct Sink : TelnetOption {
    rfc2217::PortState state;
    unsigned char option_number() const override { return rfc2217::OPTION; }
    void option_answered(bool) override {}
    void option_subnegotiation(const unsigned char* data, std::size_t size) override {
        rfc2217::Reply reply;
        if (rfc2217::parse_reply(data, size, reply)) state.take(reply);
    }
};

void check_state(const rfc2217::PortState& s) {
    if (s.data_bits != 0 && (s.data_bits < 5 || s.data_bits > 8)) fuzz::fail("data bits");
    if (s.stop_bits > 2) fuzz::fail("stop bits");
    if (s.modem & ~rfc2217::MODEM_LINES) fuzz::fail("modem state beyond the lines");
    Framing f = s.framing(Framing{});
    if (framing_bits_per_char(f) > 12) fuzz::fail("framing out of range");
}

// A request, turned into the server's answer of the same value, reads back as it.
void check_round_trip(unsigned command, std::uint32_t value) {
    auto c = static_cast<rfc2217::Command>(command % rfc2217::COMMAND_COUNT);
    std::string payload = rfc2217::request(c, value);
    payload[0] = static_cast<char>(payload[0] + rfc2217::SERVER_OFFSET);
    rfc2217::Reply reply;
    if (!rfc2217::parse_reply(reinterpret_cast<const unsigned char*>(payload.data()),
                              payload.size(), reply))
        fuzz::fail("a request's own answer does not read");
    std::uint32_t want = c == rfc2217::Command::set_baudrate ? value : value & 0xFF;
    if (c == rfc2217::Command::signature || c == rfc2217::Command::flowcontrol_suspend ||
        c == rfc2217::Command::flowcontrol_resume)
        want = 0;
    if (reply.command != c || reply.value != want) fuzz::fail("a request's answer reads otherwise");
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned command = in.byte();
    std::uint32_t value = in.byte() << 24 | in.byte() << 16 | in.byte() << 8 | in.byte();
    check_round_trip(command, value);
    std::uint32_t split_state = in.byte() + 1u;
    Sink sink;
    TelnetCodec codec(TELNET_CALLER, &sink);
    std::string wire;
    codec.start(wire);
    std::string stream = in.rest();
    std::size_t at = 0;
    while (at < stream.size()) {
        split_state = split_state * 1103515245u + 12345u;
        std::size_t n = std::min<std::size_t>(stream.size() - at, (split_state >> 16) % 48 + 1);
        unsigned char out[64];
        std::size_t got = codec.receive(reinterpret_cast<const unsigned char*>(stream.data() + at),
                                        n, out, sizeof out, wire);
        if (got > n) fuzz::fail("more data than input");
        check_state(sink.state);
        at += n;
    }
    if (wire.size() > 3 * stream.size() + 64) fuzz::fail("replies out of proportion to the input");
    return 0;
}
