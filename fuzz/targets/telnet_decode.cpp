// The telnet codec of TCP lines, fed what a far end may send, split into reads
// anywhere. The first byte chooses our side (bit 0: we answered the call) and
// the form of the rest (bits 1-2):
//   0, 1: raw bytes; the data must never outgrow the room or the input, and
//         the replies must stay in proportion to what came.
//   2:    tokens that a correct far end sends (data with IAC doubled,
//         negotiations, subnegotiations, other commands, CR pairs); the data
//         must be exactly the data sent, under the CR rule while the far end
//         does not send in binary (CR NUL is CR; so is CR LF when we
//         answered), and no command may leak into it.
//   3:    data sent by one codec and read by another after both negotiated:
//         it must arrive unchanged.
// The second byte seeds the places where reads are split.
#include <algorithm>
#include <string>

#include "platform/telnet.h"
#include "support.h"

namespace zek {
namespace {

constexpr unsigned char IAC = 255, WONT = 252, WILL = 251, SB = 250, SE = 240, BINARY = 0;

// Where reads are split: the same places for the same input.
struct Splitter {
    std::uint32_t state;
    std::size_t next(std::size_t left) {
        state = state * 1103515245u + 12345u;
        return std::min<std::size_t>(left, (state >> 16) % 48 + 1);
    }
};

// Feeds `stream` in reads of the splitter's sizes; the data that came out.
std::string feed(TelnetCodec& codec, const std::string& stream, Splitter& split, bool tight,
                 std::string& wire) {
    std::string data;
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t n = split.next(stream.size() - at);
        std::size_t room = tight ? split.next(n + 1) - 1 : n;
        std::string out(room + 1, '#');
        auto* in = reinterpret_cast<const unsigned char*>(stream.data() + at);
        std::size_t got =
            codec.receive(in, n, reinterpret_cast<unsigned char*>(out.data()), room, wire);
        if (got > room || got > n) fuzz::fail("more data than room or input");
        if (out[room] != '#') fuzz::fail("data written past the room");
        data.append(out.data(), got);
        at += n;
    }
    return data;
}

void check_replies(const std::string& stream, const std::string& wire) {
    if (wire.size() > 3 * stream.size() + 64) fuzz::fail("replies out of proportion to the input");
}

// What a correct far end sends, and the data we must take from it.
struct Expected {
    std::string stream;     // the bytes on the wire
    std::string data;       // the data they carry, under the CR rule
    bool answerer = false;  // we answered the call: CR LF reads as CR (a caller's Enter)
    bool binary = false;    // the far end sends in binary now
    bool after_cr = false;  // the last data byte was a CR outside binary
    void data_byte(unsigned char b) {
        stream += static_cast<char>(b);
        if (b == IAC) stream += static_cast<char>(IAC);
        if (!binary) {
            bool drop = after_cr && (b == 0 || (b == '\n' && answerer));
            after_cr = b == '\r';
            if (drop) return;
        }
        data += static_cast<char>(b);
    }
    void command(std::initializer_list<unsigned char> bytes) {
        for (unsigned char b : bytes) stream += static_cast<char>(b);
    }
};

// Options a far end may name; not compression, which a codec must refuse to read.
constexpr unsigned char OPTIONS[] = {BINARY, 1, 3, 5, 24, 31, 32, 34, 36, 39, 70, 93, 200};
constexpr unsigned char OTHER_COMMANDS[] = {239, 241, 242, 243, 244, 245, 246, 247, 248, 249};

Expected tokens(fuzz::Reader& in, bool answerer) {
    Expected e;
    e.answerer = answerer;
    while (!in.empty()) {
        unsigned kind = in.byte() % 8;
        unsigned char option = OPTIONS[in.byte() % sizeof OPTIONS];
        if (kind < 4) {
            for (unsigned n = in.byte() % 32; n > 0 && !in.empty(); --n) e.data_byte(in.byte());
        } else if (kind == 4) {
            unsigned char verb = static_cast<unsigned char>(WILL + in.byte() % 4);
            e.command({IAC, verb, option});
            if (option == BINARY && verb == WILL) e.binary = true;
            if (option == BINARY && verb == WONT) e.binary = false;
            if (e.binary) e.after_cr = false;
        } else if (kind == 5) {
            e.command({IAC, SB, option});
            for (unsigned n = in.byte() % 40; n > 0 && !in.empty(); --n) {
                unsigned char b = in.byte();
                e.command({b});
                if (b == IAC) e.command({IAC});
            }
            e.command({IAC, SE});
        } else if (kind == 6) {
            e.command({IAC, OTHER_COMMANDS[in.byte() % sizeof OTHER_COMMANDS]});
        } else {
            e.data_byte('\r');
            constexpr unsigned char AFTER_CR[] = {0, '\n', 'x', '\r'};
            e.data_byte(AFTER_CR[in.byte() % 4]);
        }
    }
    return e;
}

// Each codec's offers and answers to the other, until both are quiet.
void negotiate(TelnetCodec& a, TelnetCodec& b) {
    std::string to_b, to_a;
    a.start(to_b);
    b.start(to_a);
    unsigned char sink[64];
    for (int turn = 0; turn < 16 && (!to_a.empty() || !to_b.empty()); ++turn) {
        std::string from_a = std::move(to_b), from_b = std::move(to_a);
        to_a.clear(), to_b.clear();
        if (b.receive(reinterpret_cast<const unsigned char*>(from_a.data()), from_a.size(), sink,
                      sizeof sink, to_a) != 0 ||
            a.receive(reinterpret_cast<const unsigned char*>(from_b.data()), from_b.size(), sink,
                      sizeof sink, to_b) != 0)
            fuzz::fail("negotiation gave data");
    }
    if (!to_a.empty() || !to_b.empty()) fuzz::fail("negotiation did not settle");
    if (!a.binary_out() || !b.binary_in() || !b.binary_out() || !a.binary_in())
        fuzz::fail("the codecs did not agree on binary");
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned setup = in.byte();
    Splitter split{in.byte() + 1u};
    TelnetSide side = (setup & 1) ? TELNET_ANSWERER : TELNET_CALLER;
    TelnetCodec codec(side);
    std::string wire;
    unsigned form = (setup >> 1) % 4;
    if (form < 3) codec.start(wire);
    if (form < 2) {
        std::string stream = in.rest();
        wire.clear();
        feed(codec, stream, split, true, wire);
        check_replies(stream, wire);
    } else if (form == 2) {
        Expected e = tokens(in, side == TELNET_ANSWERER);
        std::string got = feed(codec, e.stream, split, false, wire);
        if (got != e.data) fuzz::fail("the data differs from what the far end sent");
        if (codec.binary_in() != e.binary) fuzz::fail("binary from the far end is wrong");
    } else {
        TelnetCodec far(side == TELNET_ANSWERER ? TELNET_CALLER : TELNET_ANSWERER);
        negotiate(codec, far);
        std::string sent = in.rest();
        std::string encoded;
        far.send(reinterpret_cast<const unsigned char*>(sent.data()), sent.size(), encoded);
        std::string replies;
        std::string got = feed(codec, encoded, split, false, replies);
        if (got != sent) fuzz::fail("data sent in binary did not arrive unchanged");
    }
    return 0;
}
