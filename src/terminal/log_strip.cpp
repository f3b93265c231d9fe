#include "terminal/log_strip.h"

#include "core/control.h"

namespace zek {
namespace {

constexpr unsigned char ESC = CHAR_ESC;
constexpr unsigned char CAN = CHAR_CAN;  // cancels a sequence under way
constexpr unsigned char BEL = CHAR_BEL;  // also ends an OSC string

// A byte after ESC: the kind of sequence it opens, or the end of a two-byte one.
StripState after_escape(unsigned char c) {
    if (c == '[') return StripState::csi;
    if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') return StripState::string;
    if (c == ESC) return StripState::escape;
    if (c >= 0x20 && c <= 0x2F) return StripState::intermediate;
    return StripState::ground;  // a final byte, or a control that ends the escape
}

// One byte: the next state, and whether the byte itself is kept.
StripState step(StripState state, unsigned char c, bool& keep) {
    keep = false;
    if (c == CAN || c == CHAR_SUB) return StripState::ground;
    switch (state) {
        case StripState::ground:
            if (c == ESC) return StripState::escape;
            keep = c == CHAR_LF || c == CHAR_TAB || (c >= CHAR_SPACE && c != CHAR_DEL);
            return StripState::ground;
        case StripState::escape:
            return after_escape(c);
        case StripState::intermediate:
            if (c == ESC) return StripState::escape;
            return c >= 0x20 && c <= 0x2F ? StripState::intermediate : StripState::ground;
        case StripState::csi:
            if (c == ESC) return StripState::escape;
            return c >= 0x40 && c <= 0x7E ? StripState::ground : StripState::csi;
        case StripState::string:
            if (c == ESC) return StripState::string_escape;
            return c == BEL ? StripState::ground : StripState::string;
        case StripState::string_escape:
            return c == '\\' ? StripState::ground : after_escape(c);
    }
    return StripState::ground;
}

}  // namespace

std::size_t strip_bytes(StripState& state, const unsigned char* in, std::size_t size,
                        unsigned char* out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bool keep = false;
        state = step(state, in[i], keep);
        if (keep) out[kept++] = in[i];
    }
    return kept;
}

}  // namespace zek
