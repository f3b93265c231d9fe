// The XMODEM block on the wire: SOH or STX, number, complement, data, and an
// 8-bit sum or a CRC-16 (high byte first).
#pragma once

#include <cstddef>

#include "transfer/run.h"

namespace zek {

constexpr std::size_t XM_FRAME_MAX = 3 + XM_LARGE_SIZE + 2;  // the longest block

// Bytes of the check that ends a block.
inline std::size_t xm_check_size(XmCheck check) {
    return check == XmCheck::crc ? 2 : 1;
}

// Writes the block of `size` (128 or 1024) data bytes at `data`, numbered
// `number`, into `out` (XM_FRAME_MAX bytes); returns the length of the block.
std::size_t xm_encode_frame(unsigned char* out, const unsigned char* data, std::size_t size,
                            int number, XmCheck check);

// Writes the check of `size` data bytes into `out`.
void xm_put_check(unsigned char* out, const unsigned char* data, std::size_t size, XmCheck check);

}  // namespace zek
