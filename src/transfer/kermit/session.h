// What the Kermit sender and receiver share: the Send-Init this side offers,
// the sequence numbers, the exchange of one packet for its acknowledgement,
// and the messages that end a transfer.
#pragma once

#include <string>

#include "transfer/kermit/link.h"

namespace zek {

// What this side offers in its Send-Init: the longest packets and widest
// window the protocol has, block check 3, repeat counts, attributes;
// eighth-bit prefixing asked for when the line has 7 data bits.
KInit kermit_own_init(bool seven_bit);

inline int kermit_next_seq(int seq) {
    return (seq + 1) & 63;
}
inline int kermit_prev_seq(int seq) {
    return (seq + 63) & 63;
}

enum class KExchange { acked, failed };

// Sends `p` until its acknowledgement comes (a NAK of the packet after it
// counts as one, as the protocol says), `reply` holding it. On a failure the
// reason is shown and, unless the far end has gone or sent its own error,
// an error packet tells it.
KExchange kermit_exchange(KLink& link, const KPacket& p, KPacket& reply);

// The far end's error packet, as shown.
void kermit_show_error(const KLink& link, const KPacket& p);

// Ends a transfer that this side gives up: the message shown, and an error
// packet with it.
void kermit_give_up(KLink& link, int seq, const char* message);
// The same from a sender, whose receiver may expect `seq` or `later` (it may
// or may not have the packet in flight): an error packet for each, so that
// it takes one however it counts.
void kermit_give_up_sending(KLink& link, int seq, int later, const char* message);

}  // namespace zek
