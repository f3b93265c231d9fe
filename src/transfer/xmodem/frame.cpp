/*
 * Builds a block in the caller's buffer and computes its check, which the receiver also recomputes
 * over the data it read to compare byte by byte.
 */
#include "transfer/xmodem/frame.h"

#include <cstring>

#include "transfer/crc.h"
#include "transfer/xmodem/wire.h"

namespace zek {

void xm_put_check(unsigned char* out, const unsigned char* data, std::size_t size, XmCheck check) {
    if (check == XmCheck::crc) {
        std::uint16_t crc = crc16_ccitt(data, size);
        out[0] = static_cast<unsigned char>(crc >> 8);
        out[1] = static_cast<unsigned char>(crc & 0xFF);
        return;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    // Only the low byte counts: 128 bytes of 0xFF add up to 0x7F80 and give 0x80.
    out[0] = static_cast<unsigned char>(sum & 0xFF);
}

std::size_t xm_encode_frame(unsigned char* out, const unsigned char* data, std::size_t size,
                            int number, XmCheck check) {
    // Any size but the large one is marked SOH, which the receiver reads as a 128-byte block.
    out[0] = static_cast<unsigned char>(size == XM_LARGE_SIZE ? XM_STX : XM_SOH);
    out[1] = static_cast<unsigned char>(number & 0xFF);
    // The number wraps at 256, so block 257 goes out as 1 and 254; the receiver rejects a pair
    // that does not add up to 255.
    out[2] = static_cast<unsigned char>(255 - (number & 0xFF));
    std::memcpy(out + 3, data, size);
    xm_put_check(out + 3 + size, data, size, check);
    return 3 + size + xm_check_size(check);
}

}  // namespace zek
