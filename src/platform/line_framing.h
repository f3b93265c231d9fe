// The character framing and flow control of a line (8N1, 7E1, RTS/CTS), and
// the modem-line choices made when a port opens and when the program ends:
// the words a line's name and the set rows use for them.
#pragma once

#include <string>

namespace zek {

enum class Parity { none, even, odd, mark, space };
enum class Flow { none, rtscts, xonxoff };

struct Framing {
    unsigned data_bits = 8;  // 5 to 8
    Parity parity = Parity::none;
    unsigned stop_bits = 1;  // 1 or 2
    Flow flow = Flow::none;
    bool operator==(const Framing& o) const {
        return data_bits == o.data_bits && parity == o.parity && stop_bits == o.stop_bits &&
               flow == o.flow;
    }
    bool operator!=(const Framing& o) const { return !(*this == o); }
};

// Bits one character takes on the wire: the start bit, the data, a parity
// bit where there is one, the stop bits.
unsigned framing_bits_per_char(const Framing& f);

// "8N1": data bits, parity letter, stop bits. False for any other form
// (`f` unchanged).
bool parse_framing(const std::string& word, Framing& f);
std::string framing_name(const Framing& f);

// The parity letters' words for set ("none", "even", ...) and the flow words
// ("none", "rtscts", "xonxoff"), at the enums' indexes.
extern const char* const PARITY_WORDS[5];
extern const char* const FLOW_WORDS[3];
bool parse_flow(const std::string& word, Flow& flow);

// What the program does with DTR and RTS at the open of a port and at its
// end. By default the open leaves both as the driver raises them and `quit`
// drops them.
struct ModemChoices {
    bool dtr_low_at_open =
        false;  // nodtr: DTR lowered as the port opens (a board held out of reset)
    bool rts_low_at_open = false;  // norts: RTS lowered as the port opens
    bool keep_at_exit = false;     // keepdtr: DTR and RTS stay as they are when the program ends
};

// What a device line's name asks for after the path and the speed.
struct LineChoices {
    Framing framing;
    bool framing_given = false;  // a FRAMING or FLOW word was in the name
    ModemChoices modem;
};

// The words after the device's path ("7E1", "rtscts", "nodtr"), separated by
// commas. False with `error` naming the first word that is no choice.
bool parse_line_choices(const std::string& words, LineChoices& choices, std::string& error);

}  // namespace zek
