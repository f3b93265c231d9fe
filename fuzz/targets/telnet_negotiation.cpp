// The telnet codec's negotiation, past decoding: what it answers a far end
// that asks, offers, refuses and subnegotiates in any order, with the
// user's terminal changing between. The first byte chooses our side (bit 0:
// we answered the call) and the display (bit 1: ansi); then come steps, each
// a kind byte and its bytes: far-end bytes (a length and that many), a
// command of the options the codec knows (a verb or a SEND subnegotiation),
// a new window size and speed, or our echo offered or withdrawn.
//
// What goes out is commands only, each whole: a negotiation, or a
// subnegotiation closed by IAC SE. A window size (NAWS) goes out only on a
// call we placed and always is the size in force; a terminal type (TTYPE)
// is the display's; a speed (TSPEED) is the speed in force, as "N,N". The
// answering side never offers or tells any of the three. The replies stay
// in proportion to what came.
#include <string>

#include "core/settings.h"
#include "platform/telnet.h"
#include "platform/telnet_terminal.h"
#include "support.h"

namespace zek {
namespace {

constexpr unsigned char IAC = 255, DONT = 254, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char TTYPE = 24, NAWS = 31, TSPEED = 32;
// The options a far end names: ours, the terminal's, and a few others.
constexpr unsigned char OPTIONS[] = {0, 1, 3, 5, 24, 31, 32, 34, 36, 39, 44};

struct Run {
    bool answerer = false;
    TelnetTerminal terminal;  // what the codec was told last
    std::size_t in = 0;       // bytes the far end sent so far
    std::size_t out = 0;      // bytes that went out so far
};

// The payload of a subnegotiation with IAC IAC taken back to one byte.
std::string undoubled(const std::string& wire, std::size_t& at) {
    std::string payload;
    for (;;) {
        if (at + 1 >= wire.size()) fuzz::fail("a subnegotiation without its end");
        auto b = static_cast<unsigned char>(wire[at]);
        if (b != IAC) {
            payload += wire[at++];
            continue;
        }
        auto next = static_cast<unsigned char>(wire[at + 1]);
        at += 2;
        if (next == SE) return payload;
        if (next != IAC) fuzz::fail("a command inside a subnegotiation");
        payload += static_cast<char>(IAC);
    }
}

void check_subnegotiation(const Run& run, unsigned char option, const std::string& payload) {
    bool terminal_option = option == NAWS || option == TTYPE || option == TSPEED;
    if (run.answerer && terminal_option) fuzz::fail("the answering side told of a terminal");
    if (option == NAWS && payload != naws_payload(run.terminal.columns, run.terminal.rows))
        fuzz::fail("a window size not the one in force");
    if (option == TTYPE && payload != std::string(1, '\0') + telnet_terminal_type())
        fuzz::fail("a terminal type not the display's");
    if (option == TSPEED && payload != tspeed_payload(run.terminal.speed))
        fuzz::fail("a speed not the one in force");
}

// Every byte that went out belongs to a whole command.
void check_wire(const Run& run, const std::string& wire) {
    for (std::size_t at = 0; at < wire.size();) {
        if (static_cast<unsigned char>(wire[at]) != IAC) fuzz::fail("data among the replies");
        if (at + 1 >= wire.size()) fuzz::fail("a command cut short");
        auto verb = static_cast<unsigned char>(wire[at + 1]);
        if (verb >= WILL && verb <= DONT) {
            if (at + 2 >= wire.size()) fuzz::fail("a negotiation without its option");
            auto option = static_cast<unsigned char>(wire[at + 2]);
            bool terminal_option = option == NAWS || option == TTYPE || option == TSPEED;
            if (run.answerer && verb == WILL && terminal_option)
                fuzz::fail("the answering side offered a terminal option");
            at += 3;
        } else if (verb == SB) {
            if (at + 2 >= wire.size()) fuzz::fail("a subnegotiation without its option");
            auto option = static_cast<unsigned char>(wire[at + 2]);
            at += 3;
            check_subnegotiation(run, option, undoubled(wire, at));
        } else if (verb > SE && verb < SB) {
            at += 2;  // BRK and the other commands of two bytes
        } else {
            fuzz::fail("not a command");
        }
    }
}

void step_done(Run& run, const std::string& wire) {
    check_wire(run, wire);
    run.out += wire.size();
    if (run.out > 4 * run.in + 64 * 1024) fuzz::fail("replies out of proportion");
}

void far_end_sends(Run& run, TelnetCodec& codec, const std::string& bytes) {
    std::string wire;
    unsigned char data[512];
    std::size_t got = codec.receive(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), data, sizeof data, wire);
    if (got > bytes.size() || got > sizeof data) fuzz::fail("more data than came");
    run.in += bytes.size();
    step_done(run, wire);
}

unsigned number16(fuzz::Reader& in) {
    unsigned high = in.byte();
    return high << 8 | in.byte();
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    fuzz::Reader in(data, size);
    unsigned setup = in.byte();
    fuzz::Session session;
    settings().display = (setup & 2) ? TermDisplay::pass : TermDisplay::caret;
    Run run;
    run.answerer = (setup & 1) != 0;
    TelnetCodec codec(run.answerer ? TELNET_ANSWERER : TELNET_CALLER);
    std::string wire;
    codec.set_terminal(run.terminal, wire);
    codec.start(wire);
    step_done(run, wire);
    while (!in.empty()) {
        unsigned kind = in.byte() % 6;
        unsigned char option = OPTIONS[in.byte() % sizeof OPTIONS];
        std::string bytes;
        if (kind <= 1) {
            for (unsigned n = in.byte(); n > 0 && !in.empty(); --n)
                bytes += static_cast<char>(in.byte());
            far_end_sends(run, codec, bytes);
        } else if (kind == 2) {
            bytes = {static_cast<char>(IAC), static_cast<char>(WILL + in.byte() % 4),
                     static_cast<char>(option)};
            far_end_sends(run, codec, bytes);
        } else if (kind == 3) {
            bytes = {static_cast<char>(IAC),           static_cast<char>(SB),
                     static_cast<char>(option),
                     static_cast<char>(in.byte() % 2),  // SEND (1), or IS (0)
                     static_cast<char>(IAC),           static_cast<char>(SE)};
            far_end_sends(run, codec, bytes);
        } else if (kind == 4) {
            run.terminal.columns = static_cast<int>(number16(in));
            run.terminal.rows = static_cast<int>(number16(in));
            run.terminal.speed = number16(in) * 100;
            wire.clear();
            codec.set_terminal(run.terminal, wire);
            run.in += 14;  // the most one size costs, all of it doubled
            step_done(run, wire);
        } else {
            wire.clear();
            codec.offer_echo((option & 1) != 0, wire);
            run.in += 3;
            step_done(run, wire);
        }
    }
    return 0;
}
