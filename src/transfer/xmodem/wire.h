// The XMODEM wire: control bytes, the tick-timed byte read, the byte send,
// the cancel sequence and the Retry/Ignore/Abort question that the receiver
// and the sender share.
#pragma once

#include <cstddef>

#include "core/control.h"
#include "transfer/run.h"

namespace zek {

constexpr int XM_SOH = 0x01;      // start of a 128-byte block
constexpr int XM_STX = 0x02;      // start of a 1K block
constexpr int XM_EOT = 0x04;      // end of the file
constexpr int XM_ACK = 0x06;      // block or EOT accepted
constexpr int XM_NAK = 0x15;      // ready for the first block, or send the last one again
constexpr int XM_CAN = CHAR_CAN;  // cancel; two in a row end the transfer
constexpr int XM_CRC = 'C';       // ready for the first block, checked with CRC-16

constexpr int XM_TIMEOUT = -2;  // xm_getc: no byte in time, or the stop key

constexpr int XM_RETRY = 1;    // xm_ask_retry: start the attempts again
constexpr int XM_IGNORE = -1;  // take the block as it is and go on
constexpr int XM_ABORT = 0;    // give up the transfer

// The next byte from the line within `ticks` ticks; XM_TIMEOUT when they run
// out, the stop key is pressed (other keys wait for the prompt) or the far end is
// gone (then at once). Sleeps while it waits.
int xm_getc(XmRun& run, int ticks);

// Waits until the line has been quiet for a tick, throwing its bytes away.
void xm_purge(XmRun& run);

// Sends the low 8 bits of `c`; shows it while the trace is on.
void xm_putc(XmRun& run, int c);

// Sends `size` bytes as one piece; while the trace is on each is shown, as
// text when `text` is set (the data of a block under view ascii).
void xm_write(XmRun& run, const unsigned char* data, std::size_t size, bool text);

// CAN three times.
void xm_cancel(XmRun& run);

// True when the stop key has been pressed since the last look: either seen
// now at the keyboard or noted by an xm_getc that it cut short; and from the
// moment the far end is found gone.
bool xm_stop_pressed(XmRun& run);
// Forgets a stop key that an xm_getc noted.
void xm_stop_clear(XmRun& run);

// Starts a transfer's watch of the line: a carrier that is on now, or comes
// on, and then drops (a caller who hangs up, a TCP or pseudo-terminal far end
// that closes) ends the transfer at once. A line without carrier is not
// watched.
void xm_watch_line(XmRun& run);

// Asks the local user after repeated errors; XM_ABORT at once for a caller,
// and for a line whose far end is gone (saying so).
int xm_ask_retry(XmRun& run);

}  // namespace zek
