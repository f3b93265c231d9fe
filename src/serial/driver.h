// The serial line driver: the only code that talks to the line. It keeps a
// receive queue, so no byte is lost while the program is busy elsewhere.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zek {

void mdm_putc(int byte);
// The bytes, as mdm_putc of each would send them, in one piece.
void mdm_write(const unsigned char* data, std::size_t size);
int mdm_ready();
int mdm_getc();
// The received bytes in the queue, without taking them and without waiting
// (the line is asked only when the queue is empty): their count, 0 when none
// are waiting. They stay where `bytes` points until the next call into the
// driver; mdm_consume then takes the first `count`, as mdm_getc of each.
std::size_t mdm_peek(const unsigned char** bytes);
void mdm_consume(std::size_t count);
// 1 when a received byte is already in the driver's queue: known without
// asking the line.
int mdm_queued();
// Up to `max` received bytes in one piece, asking the line only when the
// queue is empty; 0 when none are waiting. The streaming transfers read so.
std::size_t mdm_take(unsigned char* buf, std::size_t max);
void mdm_drain();
// Throws away the bytes already in the queue without asking the line (an
// empty read of a terminal device is not cheap): for a drain just after the
// queue was read, where the line cannot have more. The next wait sleeps at
// once, and its poll tells of any byte the line holds.
void mdm_discard_queued();

int mdm_cts();
int mdm_dsr();
int mdm_ring();
int mdm_carrier();
// The line's count of the far end's departures (LineDevice::far_end_departures).
unsigned mdm_departures();

void mdm_set_dtr(int on);
void mdm_set_rts(int on);
int mdm_dtr_state();
void mdm_raise();
int mdm_drop();

// Sends a BREAK after what was sent before; 0 when the line cannot send one.
int mdm_break();

// 1 when the far end wants our echo of its typing (see LineDevice).
int mdm_echo_wanted();
// Offers (1) or withdraws (0) our echo where the line can say so.
void mdm_offer_echo(int on);

int mdm_set_baud(unsigned rate);
// The pace of the wire under the line (none for a pseudo-terminal or TCP).
WirePace mdm_wire_pace();
unsigned mdm_get_baud();
constexpr int BAUD_NAME_SIZE = 12;  // room mdm_baud_name needs
char* mdm_baud_name(char* buffer);

// The framing and flow control in force on the line, and a change of it:
// 0, with the line as it was, when the line cannot make it (`why` tells the
// line's reason where it has one).
Framing mdm_framing();
int mdm_set_framing(const Framing& f, std::string& why);
// The data bits of a character on the line (8 unless the framing has fewer):
// what the protocols that need all eight bits, or prefix the eighth, ask.
unsigned line_data_bits();
// True, said as "PROTOCOL needs 8 data bits...", when the line's framing has
// fewer: XMODEM and ZMODEM carry every bit of a byte.
bool mdm_lacks_8_bits(const char* protocol);
// The device of the line has gone away and is being waited for.
bool mdm_line_away();
// The device path of a device line ("" for other lines).
std::string mdm_line_name();
// Whether a device that goes away is waited for (on) or the line is off.
void mdm_set_reconnect(bool on);
// The hang-up of quit: DTR and RTS dropped, unless the line's name said
// keepdtr, which leaves them as they are.
void mdm_hang_up_at_exit();

// Sleeps until a byte is waiting on the line, a key at the keyboard (when
// `keys`), a change on the line (its far end closing) or the deadline.
// Returns 1 when a byte is waiting; the caller looks again after a 0.
int mdm_wait(Micros deadline, bool keys);

// Sleeps until the modem lines may have changed or the deadline comes. Bytes
// that arrive meanwhile wait in the queue; they do not end the wait early
// over and over.
void mdm_wait_lines(Micros deadline);
// The same, woken by a key as well.
void mdm_wait_lines_or_key(Micros deadline);
// Whether the line wakes a wait by itself whenever its modem lines change
// (LineDevice::changes_wake): a wait for them then needs no deadline.
bool mdm_changes_wake();

// Forgets the driver's state (queue, last byte, baud rate, DTR): for tests.
void mdm_reset();

}  // namespace zek
