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

namespace zek {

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
const telnet_telopt_t CALLER_OPTIONS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// The library's function that reports a subnegotiation too long for its
// buffer; after that report it reads the rest of the subnegotiation as data.
constexpr const char* SB_BUFFER_FUNCTION = "_buffer_byte";

void take_data(TelnetCodec::State& s, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (s.skipping_sb || s.broken) continue;
        if (!s.binary_in) {
            bool drop = s.after_cr && (b == 0 || (b == '\n' && s.side == TELNET_ANSWERER));
            s.after_cr = b == '\r';
            if (drop) continue;
        }
        if (s.data_used < s.data_max) s.data[s.data_used++] = b;
    }
}

void note_option(TelnetCodec::State& s, telnet_event_type_t type, unsigned char telopt) {
    if (telopt != TELNET_TELOPT_BINARY) return;
    if (type == TELNET_EV_WILL) s.binary_in = true;
    if (type == TELNET_EV_WONT) s.binary_in = false;
    if (type == TELNET_EV_DO) s.binary_out = true;
    if (type == TELNET_EV_DONT) s.binary_out = false;
    if (s.binary_in) s.after_cr = false;
}

void on_event(telnet_t*, telnet_event_t* ev, void* user) {
    auto& s = *static_cast<TelnetCodec::State*>(user);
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
        default:
            break;  // subnegotiations: none of our options has any
    }
}

}  // namespace

TelnetCodec::TelnetCodec(TelnetSide side) : state_(std::make_unique<State>()) {
    state_->side = side;
    const telnet_telopt_t* options = side == TELNET_ANSWERER ? ANSWERER_OPTIONS : CALLER_OPTIONS;
    state_->telnet = telnet_init(options, on_event, 0, state_.get());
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
        if (data[i] != '\r' || (i + 1 < size && data[i + 1] == '\n')) continue;
        telnet_send(s.telnet, bytes + from, i + 1 - from);
        telnet_send(s.telnet, "", 1);  // the NUL after a bare CR
        from = i + 1;
    }
    if (from < size) telnet_send(s.telnet, bytes + from, size - from);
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
