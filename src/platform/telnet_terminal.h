// What a call we placed tells a telnet server of the user's terminal: its
// window size (NAWS, RFC 1073), its type (TTYPE, RFC 1091) and the line's
// speed (TSPEED, RFC 1079). The codec (telnet.cpp) agrees to the options and
// sends these payloads; the answering side offers none of them.
#pragma once

#include <string>

namespace zek {

// The longest terminal type sent, as RFC 1091 bounds it.
constexpr std::size_t TELNET_TTYPE_MAX = 40;
// The speed told when the line has none set.
constexpr unsigned TELNET_SPEED_DEFAULT = 38400;

// What the server is told.
struct TelnetTerminal {
    int columns = 80;
    int rows = 24;
    unsigned speed = 0;  // bits per second; 0: not set
};

// NAWS: width and height, 16 bits each, high byte first (0 to 65535).
std::string naws_payload(int columns, int rows);
// TSPEED IS: the IS code, then "SPEED,SPEED" (sending and receiving).
std::string tspeed_payload(unsigned speed);
// TTYPE IS: $TERM in the ansi display (when it is a plain name of at most
// TELNET_TTYPE_MAX characters; "ansi" when it is not set), "dumb" in the
// caret display, which shows no sequence.
std::string telnet_terminal_type();

}  // namespace zek
