// What telnet's COM-PORT-OPTION (RFC 2217, option 44) means to the client
// that sets a remote serial port: the requests it sends (the port's speed,
// framing, flow control, DTR, RTS and BREAK, the modem-state mask, a purge),
// the server's replies and notifications read back, and the state of the
// remote port as the server last told it. The bytes travel as telnet
// subnegotiations; their framing is the telnet codec's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line_framing.h"

namespace zek::rfc2217 {

constexpr unsigned char OPTION = 44;  // COM-PORT-OPTION

// The commands a client sends; a server answers a command with it plus 100.
enum class Command : unsigned char {
    signature = 0,
    set_baudrate = 1,
    set_datasize = 2,
    set_parity = 3,
    set_stopsize = 4,
    set_control = 5,
    notify_linestate = 6,
    notify_modemstate = 7,
    flowcontrol_suspend = 8,
    flowcontrol_resume = 9,
    set_linestate_mask = 10,
    set_modemstate_mask = 11,
    purge_data = 12,
};
constexpr unsigned char SERVER_OFFSET = 100;
constexpr int COMMAND_COUNT = 13;

// The values of SET-CONTROL that this client sends (0 asks for the outbound
// flow control in force).
enum Control : unsigned char {
    CONTROL_ASK_FLOW = 0,
    CONTROL_FLOW_NONE = 1,
    CONTROL_FLOW_XONXOFF = 2,
    CONTROL_FLOW_HARDWARE = 3,
    CONTROL_BREAK_ON = 5,
    CONTROL_BREAK_OFF = 6,
    CONTROL_DTR_ON = 8,
    CONTROL_DTR_OFF = 9,
    CONTROL_RTS_ON = 11,
    CONTROL_RTS_OFF = 12,
};

// The modem-state bits of NOTIFY-MODEMSTATE and SET-MODEMSTATE-MASK: the
// lines themselves (the low four bits tell of changes).
constexpr unsigned char MODEM_CTS = 0x10, MODEM_DSR = 0x20, MODEM_RI = 0x40, MODEM_CD = 0x80;
constexpr unsigned char MODEM_LINES = MODEM_CTS | MODEM_DSR | MODEM_RI | MODEM_CD;
// PURGE-DATA 1: the server's buffer of what the port received, not yet sent to us.
constexpr unsigned char PURGE_RECEIVED = 1;

// The payload of a request: the command and its value (four bytes in
// network order for SET-BAUDRATE, one byte otherwise). 0 asks for the
// value in force, where the command has such a question.
std::string request(Command command, std::uint32_t value);

// One reply or notification from the server.
struct Reply {
    Command command = Command::signature;  // the command it answers, without the offset
    std::uint32_t value = 0;
};

// Reads one subnegotiation from the server (a command of 100 to 112 and its
// value). False for anything else: a client's command, an unknown one, a
// value of the wrong length; a SIGNATURE text is read as value 0.
bool parse_reply(const unsigned char* data, std::size_t size, Reply& out);

// The framing's parts as the option codes them, and back; false for a code
// the option has no meaning for.
unsigned char parity_code(Parity p);
bool parity_from_code(std::uint32_t code, Parity& p);
unsigned char flow_code(Flow f);
bool flow_from_code(std::uint32_t code, Flow& f);

// The remote port as the server last told it.
struct PortState {
    std::uint32_t baud = 0;        // 0: not told
    unsigned data_bits = 0;        // 0: not told
    Parity parity = Parity::none;  // valid once parity_told
    bool parity_told = false;
    unsigned stop_bits = 0;  // 0: not told (1.5 is not kept)
    Flow flow = Flow::none;  // valid once flow_told
    bool flow_told = false;
    unsigned char modem = 0;  // the modem lines (MODEM_LINES bits)
    bool modem_told = false;  // a modem state has come
    bool suspended = false;   // the server asked us to stop sending (FLOWCONTROL-SUSPEND)
    unsigned replies[COMMAND_COUNT] = {};  // how many of each have come, for a wait on one
    Reply last[COMMAND_COUNT];             // the last of each

    // Takes a reply or notification into the state.
    void take(const Reply& reply);
    // A framing with the parts the server told and `base` for the rest.
    Framing framing(Framing base) const;
};

// The command's name as RFC 2217 writes it ("SET-PARITY"), for messages.
const char* command_name(Command command);

}  // namespace zek::rfc2217
