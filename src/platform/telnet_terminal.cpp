/*
 * Builds the payloads that describe the user's terminal to a telnet server, as bare strings: the
 * IAC framing and doubling are left to libtelnet.
 */
#include "platform/telnet_terminal.h"

#include <cstdlib>
#include <cstring>

#include "core/settings.h"

namespace zek {
namespace {

constexpr char TSPEED_IS = 0;  // the IS code of a TSPEED subnegotiation

void put_16(std::string& out, int value) {
    // Sizes out of range are clamped, not wrapped: 70000 goes out as bytes 255 255 and -1 as 0 0,
    // while 80 gives 0 80.
    if (value < 0) value = 0;
    if (value > 0xffff) value = 0xffff;
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

// A terminal type name: letters, digits and - + . _ / only.
bool plain_name(const char* name) {
    std::size_t n = std::strlen(name);
    if (n == 0 || n > TELNET_TTYPE_MAX) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("-+._/", c);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string naws_payload(int columns, int rows) {
    std::string out;
    put_16(out, columns);
    put_16(out, rows);
    return out;
}

std::string tspeed_payload(unsigned speed) {
    if (speed == 0) speed = TELNET_SPEED_DEFAULT;
    std::string rate = std::to_string(speed);
    // The code is a zero byte, so it is put in by count; a speed of 0 gives that byte, then
    // "38400,38400".
    return std::string(1, TSPEED_IS) + rate + "," + rate;
}

std::string telnet_terminal_type() {
    if (settings().display != TermDisplay::pass) return "dumb";
    const char* term = std::getenv("TERM");
    if (!term || !*term) return "ansi";
    return plain_name(term) ? term : "ansi";
}

}  // namespace zek
