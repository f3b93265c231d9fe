// The words of framing, flow and the modem-line choices.
#include "platform/line_framing.h"

#include <strings.h>

#include <cctype>

namespace zek {
namespace {

// The position is the Parity value, so parsing and naming both depend on this order: 'O' at index
// 2 is Parity::odd.
constexpr char PARITY_LETTERS[] = "NEOMS";  // at the Parity indexes

}  // namespace

const char* const PARITY_WORDS[5] = {"none", "even", "odd", "mark", "space"};
const char* const FLOW_WORDS[3] = {"none", "rtscts", "xonxoff"};

// 8N1 gives 1 + 8 + 0 + 1 = 10 bits, 7E2 gives 1 + 7 + 1 + 2 = 11.
unsigned framing_bits_per_char(const Framing& f) {
    return 1 + f.data_bits + (f.parity == Parity::none ? 0 : 1) + f.stop_bits;
}

bool parse_framing(const std::string& word, Framing& f) {
    if (word.size() != 3) return false;
    char bits = word[0], letter = static_cast<char>(std::toupper(word[1])), stop = word[2];
    if (bits < '5' || bits > '8' || (stop != '1' && stop != '2')) return false;
    for (int i = 0; PARITY_LETTERS[i]; ++i) {
        if (PARITY_LETTERS[i] != letter) continue;
        // Written only once all three characters have passed, so a refused word changes nothing;
        // the flow is left alone either way.
        f.data_bits = static_cast<unsigned>(bits - '0');
        f.parity = static_cast<Parity>(i);
        f.stop_bits = static_cast<unsigned>(stop - '0');
        return true;
    }
    return false;
}

std::string framing_name(const Framing& f) {
    std::string name;
    name += static_cast<char>('0' + f.data_bits);
    name += PARITY_LETTERS[static_cast<int>(f.parity)];
    name += static_cast<char>('0' + f.stop_bits);
    return name;
}

bool parse_flow(const std::string& word, Flow& flow) {
    for (int i = 0; i < 3; ++i) {
        if (strcasecmp(word.c_str(), FLOW_WORDS[i]) != 0) continue;
        // The index becomes the Flow value, so FLOW_WORDS must keep the enum's order.
        flow = static_cast<Flow>(i);
        return true;
    }
    return false;
}

// Applies each word as it is read: when a later one is refused, the choices of the earlier ones
// stay set, and of two framings the last wins.
bool parse_line_choices(const std::string& words, LineChoices& choices, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = words.find(',', start);
        // In "7E1,rtscts" the comma at 3 gives "7E1"; from 4 no comma is left, so the rest is
        // taken.
        std::string word = words.substr(start, comma == std::string::npos ? comma : comma - start);
        // A trailing comma ends here too: for "8N1," start becomes 4, the length, where substr
        // still gives an empty string.
        if (word.empty()) {
            error = "an empty word among its options";
            return false;
        }
        // A leading digit marks the word as framing, so "9N1" gets the message about framing.
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            if (!parse_framing(word, choices.framing)) {
                error = "no framing " + word +
                        " (data bits 5 to 8, parity N, E, O, M or S, stop bits 1 or 2)";
                return false;
            }
            choices.framing_given = true;
        } else if (parse_flow(word, choices.framing.flow)) {
            choices.framing_given = true;
        } else if (strcasecmp(word.c_str(), "nodtr") == 0) {
            choices.modem.dtr_low_at_open = true;
        } else if (strcasecmp(word.c_str(), "norts") == 0) {
            choices.modem.rts_low_at_open = true;
        } else if (strcasecmp(word.c_str(), "keepdtr") == 0) {
            choices.modem.keep_at_exit = true;
        } else {
            error = "no option " + word.substr(0, 40) +
                    " (FRAMING such as 8N1, rtscts, xonxoff, none, nodtr, norts, keepdtr)";
            return false;
        }
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace zek
