// Telnet over libtelnet. The library's state machine takes the far end's
// bytes however the reads split them, keeps the option states (the Q method
// of RFC 1143, so negotiation never loops) and refuses every option not in
// our table. What stays here is the data path around it: the CR rule of the
// network virtual terminal, and the few library outcomes that would let a
// command through as data.
//
// The CR rule outside binary: CR NUL is a bare CR. CR LF is a caller's Enter
// key when we answer, so it reads as the CR the shell expects; when we placed
// the call it is the far end's new line, which terminal mode shows and
// captures as it came.
#include "platform/telnet.h"

#include <libtelnet.h>

#include <cstring>
#include <vector>

#include "core/control.h"

namespace zek {

// Where the far end's bytes stand for the watch on its DONT ECHO (the
// library reports no refusal of an option we offered, so we look ourselves).
enum class CommandScan { data, iac, option, dont, sb, sb_iac };

struct TelnetCodec::State {
    telnet_t* telnet = nullptr;   // the library's state machine for this call
    TelnetSide side;              // which end of the call we are
    std::string* wire = nullptr;  // where bytes for the far end go, during a call into the library
    unsigned char* data = nullptr;  // where received data goes, during receive()
    std::size_t data_used = 0;      // bytes put there so far
    std::size_t data_max = 0;       // room there
    bool binary_in = false;         // the far end sends in binary
    bool binary_out = false;        // we send in binary
    bool after_cr = false;  // the last data byte was a CR outside binary: NUL or LF next is dropped
    bool skipping_sb =
        false;  // an overlong subnegotiation was cut off: its tail is dropped up to IAC SE
    bool broken = false;  // the far end began compression: nothing more can be read
    // The echo option of our side.
    bool echo_wanted = true;    // we want to echo the far end's typing (answering side)
    bool echo_refused = false;  // the far end said DONT ECHO while we wanted to echo
    bool echo_off = false;      // the echo option is off on our side, by the far end's answer
    CommandScan scan = CommandScan::data;  // the watch's place in the far end's commands
    // The user's terminal, on a call we placed.
    TelnetTerminal terminal;               // what the server is told
    bool naws_agreed = false;              // the server said DO NAWS: sizes go out as they change
    bool naws_sent = false;                // a size went out since then
    bool ttype_agreed = false;             // the server said DO TTYPE: it may ask for the type
    bool tspeed_agreed = false;            // the server said DO TSPEED: it may ask for the speed
    TelnetTerminal naws_last;              // the size sent last
    unsigned ttype_answers = 0;            // TTYPE IS sent on this call
    unsigned tspeed_answers = 0;           // TSPEED IS sent on this call
    TelnetOption* option = nullptr;        // a line kind's own option, or none
    std::vector<telnet_telopt_t> telopts;  // the table the library was given
};

namespace {

// What we agree to; every other option is refused. Binary both ways for file
// transfers, suppress-go-ahead both ways for a full-duplex line, and echo
// done by the answering side, as a host echoes what its caller types.
const telnet_telopt_t ANSWERER_OPTIONS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
// A call we placed also tells the server of the user's terminal, when asked.
const telnet_telopt_t CALLER_OPTIONS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TSPEED, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr unsigned char TSPEED_SEND = 1;  // a server's request for the speed
// Answers to a server's requests for the type or the speed on one call. A
// server asks once, or a few times to walk a list of types; one that asks
// without end is not answered without end: replies stay in proportion.
constexpr unsigned TERMINAL_ANSWERS_MAX = 4;

// The window size, unless the server has it already.
void send_naws(TelnetCodec::State& s) {
    const TelnetTerminal& t = s.terminal;
    if (!s.naws_agreed) return;
    if (s.naws_sent && s.naws_last.columns == t.columns && s.naws_last.rows == t.rows) return;
    std::string size = naws_payload(t.columns, t.rows);
    telnet_subnegotiation(s.telnet, TELNET_TELOPT_NAWS, size.data(), size.size());
    s.naws_sent = true;
    s.naws_last = t;
}

void note_naws(TelnetCodec::State& s, telnet_event_type_t type) {
    s.naws_agreed = type == TELNET_EV_DO;
    s.naws_sent = false;
    send_naws(s);
}

// The server's DO or DONT for one of the terminal's options.
void note_terminal_option(TelnetCodec::State& s, telnet_event_type_t type, unsigned char telopt) {
    if (s.side != TELNET_CALLER || (type != TELNET_EV_DO && type != TELNET_EV_DONT)) return;
    bool on = type == TELNET_EV_DO;
    if (telopt == TELNET_TELOPT_NAWS) note_naws(s, type);
    if (telopt == TELNET_TELOPT_TTYPE) s.ttype_agreed = on;
    if (telopt == TELNET_TELOPT_TSPEED) s.tspeed_agreed = on;
}

void answer_ttype(TelnetCodec::State& s, const telnet_event_t* ev) {
    if (!s.ttype_agreed || ev->ttype.cmd != TELNET_TTYPE_SEND) return;
    if (s.ttype_answers >= TERMINAL_ANSWERS_MAX) return;
    ++s.ttype_answers;
    telnet_ttype_is(s.telnet, telnet_terminal_type().c_str());
}

void answer_subnegotiation(TelnetCodec::State& s, const telnet_event_t* ev) {
    const auto& sub = ev->sub;
    if (!s.tspeed_agreed || sub.telopt != TELNET_TELOPT_TSPEED) return;
    if (sub.size < 1 || static_cast<unsigned char>(sub.buffer[0]) != TSPEED_SEND) return;
    if (s.tspeed_answers >= TERMINAL_ANSWERS_MAX) return;
    ++s.tspeed_answers;
    std::string speed = tspeed_payload(s.terminal.speed);
    telnet_subnegotiation(s.telnet, TELNET_TELOPT_TSPEED, speed.data(), speed.size());
}

// The library's function that reports a subnegotiation too long for its
// buffer; after that report it reads the rest of the subnegotiation as data.
constexpr const char* SB_BUFFER_FUNCTION = "_buffer_byte";

void take_data(TelnetCodec::State& s, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (s.skipping_sb || s.broken) continue;
        if (!s.binary_in) {
            bool drop =
                s.after_cr && (b == CHAR_NUL || (b == CHAR_LF && s.side == TELNET_ANSWERER));
            s.after_cr = b == CHAR_CR;
            if (drop) continue;
        }
        if (s.data_used < s.data_max) s.data[s.data_used++] = b;
    }
}

void note_echo(TelnetCodec::State& s, telnet_event_type_t type) {
    if (type == TELNET_EV_DO) s.echo_off = false;
    if (type != TELNET_EV_DONT) return;
    s.echo_off = true;
    if (s.echo_wanted) s.echo_refused = true;
}

// Follows the far end's commands for DONT ECHO, which turns our echo off
// whether or not the library tells of it; DO ECHO comes as an event.
void watch_commands(TelnetCodec::State& s, const unsigned char* in, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = in[i];
        switch (s.scan) {
            case CommandScan::data:
                if (b == TELNET_IAC) s.scan = CommandScan::iac;
                break;
            case CommandScan::iac:
                s.scan = b == TELNET_DONT                      ? CommandScan::dont
                         : b == TELNET_SB                      ? CommandScan::sb
                         : b >= TELNET_WILL && b != TELNET_IAC ? CommandScan::option
                                                               : CommandScan::data;
                break;
            case CommandScan::dont:
                if (b == TELNET_TELOPT_ECHO) note_echo(s, TELNET_EV_DONT);
                if (s.option && b == s.option->option_number()) s.option->option_answered(false);
                s.scan = CommandScan::data;
                break;
            case CommandScan::option:
                s.scan = CommandScan::data;
                break;
            case CommandScan::sb:
                if (b == TELNET_IAC) s.scan = CommandScan::sb_iac;
                break;
            case CommandScan::sb_iac:
                s.scan = b == TELNET_SE ? CommandScan::data : CommandScan::sb;
                break;
        }
    }
}

void note_option(TelnetCodec::State& s, telnet_event_type_t type, unsigned char telopt) {
    if (telopt == TELNET_TELOPT_ECHO && type == TELNET_EV_DO) note_echo(s, type);
    note_terminal_option(s, type, telopt);
    if (telopt != TELNET_TELOPT_BINARY) return;
    if (type == TELNET_EV_WILL) s.binary_in = true;
    if (type == TELNET_EV_WONT) s.binary_in = false;
    if (type == TELNET_EV_DO) s.binary_out = true;
    if (type == TELNET_EV_DONT) s.binary_out = false;
    if (s.binary_in) s.after_cr = false;
}

// The far end's DO of the line kind's option, and its subnegotiations (its
// DONT is seen by the watch of the commands, as the library does not report it).
bool for_option(TelnetCodec::State& s, telnet_event_t* ev) {
    if (!s.option) return false;
    unsigned char number = s.option->option_number();
    if (ev->type == TELNET_EV_DO && ev->neg.telopt == number) {
        s.option->option_answered(true);
        return true;
    }
    if (ev->type == TELNET_EV_SUBNEGOTIATION && ev->sub.telopt == number) {
        s.option->option_subnegotiation(reinterpret_cast<const unsigned char*>(ev->sub.buffer),
                                        ev->sub.size);
        return true;
    }
    return false;
}

void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    auto& s = *static_cast<TelnetCodec::State*>(user);
    if (for_option(s, ev)) return;
    switch (ev->type) {
        case TELNET_EV_DATA:
            take_data(s, ev->data.buffer, ev->data.size);
            break;
        case TELNET_EV_SEND:
            if (s.wire) s.wire->append(ev->data.buffer, ev->data.size);
            break;
        case TELNET_EV_WILL:
        case TELNET_EV_WONT:
        case TELNET_EV_DO:
        case TELNET_EV_DONT:
            note_option(s, ev->type, ev->neg.telopt);
            break;
        case TELNET_EV_IAC:
            if (ev->iac.cmd == TELNET_SE) s.skipping_sb = false;
            break;
        case TELNET_EV_WARNING:
        case TELNET_EV_ERROR:
            if (ev->error.func && std::strcmp(ev->error.func, SB_BUFFER_FUNCTION) == 0)
                s.skipping_sb = true;
            break;
        case TELNET_EV_COMPRESS:
            if (ev->compress.state) s.broken = true;
            break;
        case TELNET_EV_TTYPE:
            answer_ttype(s, ev);
            break;
        case TELNET_EV_SUBNEGOTIATION:
            answer_subnegotiation(s, ev);
            break;
        default:
            break;
    }
}

}  // namespace

bool is_negotiation_byte(unsigned char b) {
    return b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT ||
           b == TELNET_SB;
}

TelnetCodec::TelnetCodec(TelnetSide side, TelnetOption* option)
    : state_(std::make_unique<State>()) {
    state_->side = side;
    state_->option = option;
    const telnet_telopt_t* options = side == TELNET_ANSWERER ? ANSWERER_OPTIONS : CALLER_OPTIONS;
    for (const telnet_telopt_t* o = options; o->telopt >= 0; ++o) state_->telopts.push_back(*o);
    if (option)
        state_->telopts.push_back(
            {static_cast<short>(option->option_number()), TELNET_WILL, TELNET_DONT});
    state_->telopts.push_back({-1, 0, 0});
    state_->telnet = telnet_init(state_->telopts.data(), on_event, 0, state_.get());
}

TelnetCodec::~TelnetCodec() {
    if (state_->telnet) telnet_free(state_->telnet);
}

void TelnetCodec::start(std::string& wire) {
    if (!state_->telnet) return;
    state_->wire = &wire;
    telnet_negotiate(state_->telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(state_->telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(state_->telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(state_->telnet, TELNET_DO, TELNET_TELOPT_SGA);
    if (state_->side == TELNET_ANSWERER)
        telnet_negotiate(state_->telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    if (state_->option)
        telnet_negotiate(state_->telnet, TELNET_WILL, state_->option->option_number());
    state_->wire = nullptr;
}

std::size_t TelnetCodec::receive(const unsigned char* in, std::size_t size, unsigned char* data,
                                 std::size_t max, std::string& wire) {
    State& s = *state_;
    if (!s.telnet || s.broken) return 0;
    s.wire = &wire;
    s.data = data;
    s.data_used = 0;
    s.data_max = max;
    watch_commands(s, in, size);
    telnet_recv(s.telnet, reinterpret_cast<const char*>(in), size);
    s.wire = nullptr;
    s.data = nullptr;
    return s.data_used;
}

void TelnetCodec::send(const unsigned char* data, std::size_t size, std::string& wire) {
    State& s = *state_;
    if (!s.telnet) return;
    s.wire = &wire;
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t from = 0;
    for (std::size_t i = 0; i < size && !s.binary_out; ++i) {
        if (data[i] != CHAR_CR || (i + 1 < size && data[i + 1] == CHAR_LF)) continue;
        telnet_send(s.telnet, bytes + from, i + 1 - from);
        telnet_send(s.telnet, "", 1);  // the NUL after a bare CR
        from = i + 1;
    }
    if (from < size) telnet_send(s.telnet, bytes + from, size - from);
    s.wire = nullptr;
}

void TelnetCodec::send_break(std::string& wire) {
    if (!state_->telnet) return;
    state_->wire = &wire;
    telnet_iac(state_->telnet, TELNET_BREAK);
    state_->wire = nullptr;
}

void TelnetCodec::subnegotiate(unsigned char option, const std::string& payload,
                               std::string& wire) {
    if (!state_->telnet) return;
    state_->wire = &wire;
    telnet_subnegotiation(state_->telnet, option, payload.data(), payload.size());
    state_->wire = nullptr;
}

bool TelnetCodec::we_echo() const {
    return !state_->echo_off;
}

void TelnetCodec::offer_echo(bool on, std::string& wire) {
    State& s = *state_;
    if (!s.telnet || s.side != TELNET_ANSWERER || on == s.echo_wanted) return;
    s.echo_wanted = on;
    if (on && s.echo_refused) return;
    s.wire = &wire;
    telnet_negotiate(s.telnet, on ? TELNET_WILL : TELNET_WONT, TELNET_TELOPT_ECHO);
    s.wire = nullptr;
}

void TelnetCodec::set_terminal(const TelnetTerminal& terminal, std::string& wire) {
    State& s = *state_;
    s.terminal = terminal;
    if (!s.telnet || s.side != TELNET_CALLER) return;
    s.wire = &wire;
    send_naws(s);
    s.wire = nullptr;
}

bool TelnetCodec::binary_in() const {
    return state_->binary_in;
}
bool TelnetCodec::binary_out() const {
    return state_->binary_out;
}
bool TelnetCodec::broken() const {
    return state_->broken;
}

}  // namespace zek
