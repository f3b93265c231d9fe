#include "terminal/received.h"

#include <cstring>

#include "console/output.h"
#include "core/byte_maps.h"
#include "core/control.h"
#include "core/resettable.h"
#include "core/settings.h"
#include "terminal/hex_view.h"
#include "terminal/log.h"
#include "terminal/term_display.h"
#include "terminal/term_transfer.h"
#include "terminal/timestamps.h"

namespace zek {
namespace {

struct ReceivedState {
    bool session = false;        // term itself, not rxwait
    bool line_start = true;      // the next byte begins a line
    bool after_cr = false;       // the last byte was a CR that ended a line
    bool hex = false;            // the run shows the hex view
    bool colour_hinted = false;  // the hint about colours was given in this program run
};
ReceivedState received;
const Resettable received_resets{[] { received = ReceivedState{}; }};

// The screen: the hex view shows the bytes as received; the other displays
// show them through the imap setting's byte maps.
void show(const unsigned char* bytes, std::size_t size) {
    if (received.hex) {
        hex_view_show(bytes, size);
        return;
    }
    std::uint16_t maps = settings().in_map;
    if (maps == 0) {
        term_show_run(bytes, size);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char out[2];
        std::size_t n = map_byte(maps, bytes[i], out);
        if (n > 0) term_show_run(out, n);
    }
}

// A stamp before the line that begins now: on the screen (the hex view
// stamps its own lines) and in the log.
void stamp_line() {
    char stamp[STAMP_SIZE];
    stamp_now(stamp, sizeof stamp);
    log_stamp(stamp);
    if (!received.hex) screen_puts(stamp);
}

// The log is written before the screen: a terminal that is slow to read
// never holds the log back.

// The bytes with a stamp before each line. A line ends with LF, or with a
// CR that no LF follows in the same piece; an LF right after such a CR
// belongs to the line the CR ended.
void show_stamped(const unsigned char* bytes, std::size_t size) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = bytes[i];
        bool lf_after_cr = c == CHAR_LF && received.after_cr;
        received.after_cr = false;
        if (received.line_start && !lf_after_cr) {
            log_write(bytes + begin, i - begin);
            show(bytes + begin, i - begin);
            begin = i;
            stamp_line();
            received.line_start = false;
        }
        if (c == CHAR_LF) {
            received.line_start = true;
        } else if (c == CHAR_CR && (i + 1 == size || bytes[i + 1] != CHAR_LF)) {
            received.line_start = true;
            received.after_cr = true;
        }
    }
    log_write(bytes + begin, size - begin);
    show(bytes + begin, size - begin);
}

// In the caret display a far end that sends escape sequences is told once
// how to see them as it means them.
void hint_colours(const unsigned char* bytes, std::size_t size) {
    if (received.colour_hinted || !received.session) return;
    if (settings().display != TermDisplay::caret) return;
    if (!std::memchr(bytes, CHAR_ESC, size)) return;
    received.colour_hinted = true;
    screen_puts("\r\n[The far end sends colours or screen codes: set display ansi shows them]\r\n");
}

}  // namespace

void term_received_begin(bool session) {
    received.session = session;
    received.line_start = true;
    received.after_cr = false;
    received.hex = settings().display == TermDisplay::hex;
    timestamps_begin();
    hex_view_begin();
    watch_requests_begin();
}

void term_received(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return;
    watch_requests(bytes, size);
    if (settings().timestamps == Timestamps::off) {
        log_write(bytes, size);
        show(bytes, size);
        unsigned char last = bytes[size - 1];
        received.line_start = last == CHAR_LF || last == CHAR_CR;
        received.after_cr = last == CHAR_CR;
    } else {
        show_stamped(bytes, size);
    }
    hint_colours(bytes, size);
}

void term_received_end() {
    hex_view_end();
}

void term_received_redisplay() {
    hex_view_end();
    term_display_end();
    term_display_begin();
    received.hex = settings().display == TermDisplay::hex;
    hex_view_begin();
}

}  // namespace zek
