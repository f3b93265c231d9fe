// The log's plain-text form, fed whatever a far end may send, in pieces cut
// where the first byte says. What it keeps must be plain text: no ESC, no CR,
// no control but TAB and LF, never more than came in, and the same however
// the input was cut.
#include "terminal/log_strip.h"

#include <string>

#include "core/control.h"
#include "support.h"

namespace zek {
namespace {

std::string strip_in_pieces(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    StripState state = StripState::ground;
    std::string kept;
    unsigned char out[256];
    for (std::size_t at = 0; at < size; at += piece) {
        std::size_t n = size - at < piece ? size - at : piece;
        if (n > sizeof out) n = sizeof out;
        std::size_t k = strip_bytes(state, data + at, n, out);
        if (k > n) fuzz::fail("more kept than came in");
        kept.append(reinterpret_cast<const char*>(out), k);
        if (n < piece) piece = n;  // a piece cut short by the buffer: go on from there
    }
    return kept;
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    if (size == 0) return 0;
    std::size_t piece = data[0] % 64 + 1;
    std::string whole = strip_in_pieces(data + 1, size - 1, 256);
    std::string cut = strip_in_pieces(data + 1, size - 1, piece);
    if (whole != cut) fuzz::fail("the cut of the input changed what was kept");
    for (unsigned char c : whole) {
        if (c == CHAR_ESC || c == CHAR_CR) fuzz::fail("an ESC or CR was kept");
        if (c < CHAR_SPACE && c != CHAR_TAB && c != CHAR_LF) fuzz::fail("a control was kept");
    }
    return 0;
}
