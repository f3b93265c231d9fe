// The byte trace of the sender (view on): every byte sent, in hex, or the data
// bytes of a block as text (view ascii).
#include "transfer/xmodem/trace.h"

#include "console/output.h"
#include "core/control.h"

namespace zek {
namespace {

// The bytes that the text form shows as themselves.
bool shown_as_text(int c) {
    return (c >= CHAR_SPACE && c <= CHAR_DEL) || c == CHAR_LF || c == CHAR_CR || c == CHAR_TAB;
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
