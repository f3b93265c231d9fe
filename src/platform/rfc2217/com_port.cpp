/*
 * Turns commands into option payloads and turns the server's payloads back into Reply values, with
 * no I/O of its own. A payload from request() goes out through the call; what comes back passes
 * parse_reply(), and only a Reply it accepted reaches PortState::take(). That method folds the
 * reply into the remembered port, which framing() then lays over a caller's settings. The code
 * tables serve both directions, so encoding and decoding cannot drift apart.
 */
#include "platform/rfc2217/com_port.h"

namespace zek::rfc2217 {
namespace {

constexpr std::size_t BAUD_BYTES = 4;

// The option's parity codes at the Parity indexes: none 1, odd 2, even 3, mark 4, space 5.
constexpr unsigned char PARITY_CODES[] = {1, 3, 2, 4, 5};
// The outbound flow codes at the Flow indexes (none, rtscts, xonxoff): 1, 3, 2.
constexpr unsigned char FLOW_CODES[] = {CONTROL_FLOW_NONE, CONTROL_FLOW_HARDWARE,
                                        CONTROL_FLOW_XONXOFF};

// Indexed by the Command value, so the order must follow the enum.
constexpr const char* NAMES[COMMAND_COUNT] = {
    "SIGNATURE",           "SET-BAUDRATE",       "SET-DATASIZE",       "SET-PARITY",
    "SET-STOPSIZE",        "SET-CONTROL",        "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",
    "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
    "PURGE-DATA",
};

// Commands that carry no value.
bool without_value(Command c) {
    return c == Command::flowcontrol_suspend || c == Command::flowcontrol_resume;
}

}  // namespace

std::string request(Command command, std::uint32_t value) {
    std::string payload(1, static_cast<char>(command));
    if (command == Command::set_baudrate) {
        // High byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
        for (int shift = 24; shift >= 0; shift -= 8)
            payload += static_cast<char>((value >> shift) & 0xFF);
    } else if (!without_value(command) && command != Command::signature) {
        payload += static_cast<char>(value & 0xFF);
    }
    return payload;
}

bool parse_reply(const unsigned char* data, std::size_t size, Reply& out) {
    // The size test must come first, since data[0] does not exist in an empty payload. Codes 100
    // to 112 pass, and 101 becomes command 1, set_baudrate.
    if (size == 0 || data[0] < SERVER_OFFSET || data[0] >= SERVER_OFFSET + COMMAND_COUNT)
        return false;
    Command command = static_cast<Command>(data[0] - SERVER_OFFSET);
    std::size_t value_size = size - 1;
    std::uint32_t value = 0;
    if (command == Command::signature) {
        value = 0;  // the server's text: nothing of it is used
    } else if (command == Command::set_baudrate) {
        if (value_size != BAUD_BYTES) return false;
        for (std::size_t i = 1; i <= BAUD_BYTES; ++i) value = value << 8 | data[i];
    } else if (without_value(command)) {
        if (value_size != 0) return false;
    } else {
        if (value_size != 1) return false;
        value = data[1];
    }
    // Written only once every check has passed, so a rejected payload leaves the caller's Reply as
    // it was.
    out.command = command;
    out.value = value;
    return true;
}

unsigned char parity_code(Parity p) {
    return PARITY_CODES[static_cast<int>(p)];
}

// Searches the table backwards: code 3 sits at index 1, which gives odd. With no match p keeps its
// value, and take() relies on that.
bool parity_from_code(std::uint32_t code, Parity& p) {
    for (int i = 0; i < 5; ++i) {
        if (PARITY_CODES[i] != code) continue;
        p = static_cast<Parity>(i);
        return true;
    }
    return false;
}

unsigned char flow_code(Flow f) {
    return FLOW_CODES[static_cast<int>(f)];
}

bool flow_from_code(std::uint32_t code, Flow& f) {
    for (int i = 0; i < 3; ++i) {
        if (FLOW_CODES[i] != code) continue;
        f = static_cast<Flow>(i);
        return true;
    }
    return false;
}

void PortState::take(const Reply& reply) {
    int index = static_cast<int>(reply.command);
    // Counted even when the value is ignored below, because Rfc2217Line::request() sees its answer
    // by this count changing.
    ++replies[index];
    last[index] = reply;
    std::uint32_t v = reply.value;
    switch (reply.command) {
        case Command::set_baudrate:
            if (v != 0) baud = v;
            break;
        case Command::set_datasize:
            if (v >= 5 && v <= 8) data_bits = v;
            break;
        case Command::set_parity:
            if (parity_from_code(v, parity)) parity_told = true;
            break;
        case Command::set_stopsize:
            if (v == 1 || v == 2) stop_bits = v;
            break;
        case Command::set_control:
            // Answers about DTR, RTS and BREAK arrive under this command too; a code such as 8
            // matches no flow code and leaves flow alone.
            if (flow_from_code(v, flow)) flow_told = true;
            break;
        case Command::notify_modemstate:
            modem = static_cast<unsigned char>(v & MODEM_LINES);
            modem_told = true;
            break;
        case Command::flowcontrol_suspend:
            suspended = true;
            break;
        case Command::flowcontrol_resume:
            suspended = false;
            break;
        default:
            break;
    }
}

Framing PortState::framing(Framing base) const {
    if (data_bits != 0) base.data_bits = data_bits;
    // Parity::none is a real answer, so a flag rather than the value tells whether the server
    // spoke.
    if (parity_told) base.parity = parity;
    if (stop_bits != 0) base.stop_bits = stop_bits;
    if (flow_told) base.flow = flow;
    return base;
}

const char* command_name(Command command) {
    return NAMES[static_cast<int>(command)];
}

}  // namespace zek::rfc2217
