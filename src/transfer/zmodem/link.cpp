// The line under a ZMODEM session. Reads take what the driver's queue holds
// in one piece; a wait sleeps until a byte, a key or the timeout.
#include "transfer/zmodem/link.h"

#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/control.h"
#include "core/settings.h"
#include "serial/driver.h"

namespace zek {
namespace {

constexpr int CANCEL_CANS = 8;

bool keyboard_watched() {
    return keyboard().interactive();
}

}  // namespace

void ZLineInput::watch_line() {
    carrier_ = carrier_watch_begin();
    departures_ = mdm_departures();
}

bool ZLineInput::far_end_gone() {
    // The flag latches, so the message is printed once and every later call answers true without
    // looking at the line.
    if (carrier_.lost) return true;
    if (mdm_departures() == departures_) return false;
    carrier_.lost = true;
    out_printf("\nCarrier lost\n");
    return true;
}

long ZLineInput::fill(unsigned char* buf, std::size_t max, bool wait) {
    std::size_t n = mdm_take(buf, max);
    // Bytes already queued are handed out before the carrier is looked at, so data that came ahead
    // of a hang-up is still read.
    if (n > 0 || !wait) return static_cast<long>(n);
    if (far_end_gone()) return ZIN_STOP;
    Micros end = deadline != 0 ? deadline : zm_ticks_from_now(ticks);
    Micros wake = end;
    bool keys = watch_keys && keyboard_watched();
    for (;;) {
        // The take found the line empty: sleep before looking again.
        if (clock().now() < wake) clock().wait(WAIT_LINE | (keys ? WAIT_KEYBOARD : 0), wake);
        n = mdm_take(buf, max);
        if (n > 0) return static_cast<long>(n);
        if (keys && kbd_stop_typed(settings().stop_key)) return ZIN_STOP;
        // The wait is set back to the full end on each pass, because carrier_gone is handed wake
        // and may bring it nearer.
        wake = end;
        if (far_end_gone()) return ZIN_STOP;
        if (carrier_gone(carrier_, wake)) {
            out_printf("\nCarrier lost\n");
            return ZIN_STOP;
        }
        // Tested after the take, so a deadline already past still gets one more look at the line
        // before the timeout.
        if (clock().now() >= end) return ZIN_TIMEOUT;
    }
}

void ZLink::send() {
    if (out.size() == 0) return;
    mdm_write(out.bytes().data(), out.size());
    // Only the bytes go; the encoder's last data byte stays, so a CR that opens the next piece is
    // still escaped after '@'.
    out.clear();
}

void ZLink::hex(const ZHeader& h) {
    out.hex_header(h);
    send();
}

void ZLink::bin(const ZHeader& h) {
    out.bin_header(h, crc32);
    send();
}

void ZLink::cancel() {
    // CANs fill 0 to 7 and backspaces 8 to 15; eight in a row exceed the five that read_escaped
    // and find_header_start count as a cancel.
    unsigned char seq[2 * CANCEL_CANS];
    for (int i = 0; i < CANCEL_CANS; ++i) {
        seq[i] = ZDLE;
        seq[CANCEL_CANS + i] = CHAR_BS;
    }
    out.clear();
    // Written past the encoder, which would turn each CAN into ZDLE and 'X' and break the run.
    mdm_write(seq, sizeof seq);
}

Micros zm_ticks_from_now(int ticks) {
    return clock().now() + scaled_duration(TRANSFER_TICK_US, ticks);
}

bool zm_stop_key() {
    return keyboard_watched() && kbd_stop_typed(settings().stop_key);
}

}  // namespace zek
