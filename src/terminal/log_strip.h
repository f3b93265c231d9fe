// The log's plain-text form: escape and control sequences (CSI, OSC, DCS and
// the other strings, the two-byte escapes) and CRs taken out of what the far
// end sends, LF and TAB kept. It keeps only a state between pieces, never
// the bytes of a sequence, so a sequence of any length costs nothing.
#pragma once

#include <cstddef>

namespace zek {

enum class StripState {
    ground,         // plain text
    escape,         // after ESC
    intermediate,   // ESC and intermediate bytes, before the final byte
    csi,            // a control sequence, before its final byte
    string,         // OSC, DCS, SOS, PM or APC text, until ST (or BEL)
    string_escape,  // an ESC inside a string: ST when a backslash follows
};

// Writes at `out` what of the `size` bytes at `in` stays and returns how
// many; `out` has room for `size` bytes.
std::size_t strip_bytes(StripState& state, const unsigned char* in, std::size_t size,
                        unsigned char* out);

}  // namespace zek
