// The transmission-time estimate printed before a file is sent.
#pragma once

#include <cstdint>

#include "transfer/xmodem/sender.h"

namespace zek {

// Tenths of a second that `size` bytes take at `speed` baud in `form`, whole
// blocks only (a 1K block 1029 bytes, a 128-byte one 132 or 133), each byte
// `bits` on the wire (10 for 8N1: start, 8 data and a stop bit).
std::int64_t xm_estimate(unsigned speed, std::uint64_t size, XmForm form = {}, unsigned bits = 10);

// "\n%llu bytes, %d min %d.%d secs xmit time at %d baud"; nothing without a speed.
void xm_show_estimate(std::uint64_t size, XmForm form = {});

}  // namespace zek
