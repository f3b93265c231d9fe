// The byte trace of the sender (view on): every byte sent, in hex, or the data
// bytes of a block as text (view ascii).
#include "transfer/trace.h"

#include "console/output.h"

namespace zek {
namespace {

// The bytes that the text form shows as themselves.
bool shown_as_text(int c) {
    return (c >= 0x20 && c <= 0x7F) || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

void xm_trace(int c, bool text) {
    if (!text) {
        out_printf("%2x ", c);
    } else if (shown_as_text(c)) {
        stream_putc(c, STREAM_OUT);
    } else {
        out_printf("[%0x]", c);
    }
}

}  // namespace zek
