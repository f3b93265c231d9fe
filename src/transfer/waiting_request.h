// A receiver's start request that terminal mode saw: the far end waits for
// a send. Terminal mode notes it; a send started from terminal mode, or at
// the prompt just after it, uses it without waiting for the next request.
#pragma once

#include "platform/platform.h"

namespace zek {

// What the far end asked for.
enum class FarRequest {
    none,
    crc,     // 'C': CRC-16 blocks (a YMODEM batch receiver, or XMODEM-CRC)
    sum,     // NAK: checksum blocks
    zmodem,  // a ZMODEM ZRINIT
};

constexpr Micros REQUEST_FRESH_US = 10'000'000;  // a request this old still waits

// The far end's request arrived now; `none` forgets one seen before.
void note_waiting_request(FarRequest request);
// The request seen within REQUEST_FRESH_US, or none.
FarRequest waiting_request_seen();
// A send used the request: it is not used again.
void take_waiting_request();

}  // namespace zek
