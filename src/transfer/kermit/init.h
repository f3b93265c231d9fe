// The Send-Init exchange: what each side says of itself in the S packet and
// its acknowledgement, and what the two come to agree on.
#pragma once

#include <string>
#include <vector>

#include "transfer/kermit/encoding.h"
#include "transfer/kermit/packet.h"

namespace zek {

constexpr int KERMIT_WINDOW_MAX = 31;

// The CAPAS bits of the first capabilities byte.
constexpr int CAPAS_MORE = 1;        // another CAPAS byte follows
constexpr int CAPAS_LONG = 2;        // long packets
constexpr int CAPAS_WINDOWS = 4;     // sliding windows
constexpr int CAPAS_ATTRIBUTES = 8;  // attribute packets

// What one side says of itself: the fields of its Send-Init data, with the
// protocol's defaults for fields left out or blank.
struct KInit {
    int maxl = 80;              // the longest normal packet it receives
    int time = 5;               // seconds the other side should wait for it
    int npad = 0;               // padding characters it needs before a packet
    unsigned char padc = 0;     // the padding character
    unsigned char eol = '\r';   // the character it needs after a packet
    unsigned char qctl = '#';   // its control prefix
    unsigned char qbin = 'N';   // 'Y' willing, 'N' not, or the prefix it asks for
    int chkt = 1;               // the block check it asks for
    unsigned char rept = ' ';   // the repeat prefix it offers; ' ' none
    bool long_packets = false;  // CAPAS: long packets
    bool windows = false;       // CAPAS: sliding windows
    bool attributes = false;    // CAPAS: attribute packets
    int window = 1;             // WINDO: slots it can hold
    int maxlx = 500;            // the longest extended length it receives
};

// The data field of a Send-Init (or its acknowledgement) saying `init`.
std::vector<unsigned char> kermit_init_encode(const KInit& init);
// What a Send-Init data field says; out-of-range fields are brought within
// bounds (a MAXL below 10 or above 94 is 80, a window 1 to 31, ...).
KInit kermit_init_parse(const std::vector<unsigned char>& data);

// What both sides use once the Send-Init is answered.
struct KAgreed {
    KCheck check = KCheck::one;
    KQuoting out;               // how our packets are encoded
    KQuoting in;                // how the far end's packets are decoded
    std::size_t send_max = 80;  // the longest LEN (or extended length) we may send
    int window = 1;             // slots in flight at most
    bool long_packets = false;
    bool attributes = false;
    int timeout = 5;  // seconds we wait for the far end
    int npad = 0;     // padding before our packets
    unsigned char padc = 0;
    unsigned char eol = '\r';  // what ends our packets
};

// Agreement of our `mine` with the far end's `theirs`; either side may have
// sent the Send-Init.
KAgreed kermit_agree(const KInit& mine, const KInit& theirs);

// The reply a receiver gives to the sender's `theirs`, from what it can do
// (`mine`): the block check the sender asked for, eighth-bit prefixing as
// the sender wants it (or as a 7-bit line needs it), the same repeat prefix.
KInit kermit_answer_init(const KInit& mine, const KInit& theirs);

}  // namespace zek
