#include "transfer/estimate.h"

#include "console/output.h"
#include "serial/driver.h"

namespace zek {
namespace {

// Tenths of a second that `blocks` blocks of `wire_bytes` take, `bits` a
// byte. Up to 9600 baud each block counts whole tenths, as the table of
// rates does; above, that would be none, so faster rates count exactly
// (divided first, so that no size overflows).
std::int64_t tenths_for(unsigned speed, std::int64_t wire_bytes, std::int64_t blocks,
                        unsigned bits) {
    if (speed <= 9600) return wire_bytes * bits / (speed / 10) * blocks;
    std::int64_t per_block = wire_bytes * bits * 10;  // ten tenths a second
    return blocks / speed * per_block + blocks % speed * per_block / speed;
}

}  // namespace

std::int64_t xm_estimate(unsigned speed, std::uint64_t size, XmForm form, unsigned bits) {
    std::int64_t small = 3 + static_cast<std::int64_t>(XM_BLOCK_SIZE + xm_check_size(form.check));
    std::int64_t small_blocks = static_cast<std::int64_t>(size / XM_BLOCK_SIZE);
    if (form.block != XM_LARGE_SIZE) return tenths_for(speed, small, small_blocks, bits);
    std::int64_t large = 3 + static_cast<std::int64_t>(XM_LARGE_SIZE + xm_check_size(form.check));
    std::int64_t large_blocks = static_cast<std::int64_t>(size / XM_LARGE_SIZE);
    std::int64_t rest_blocks = static_cast<std::int64_t>(size % XM_LARGE_SIZE / XM_BLOCK_SIZE);
    return tenths_for(speed, large, large_blocks, bits) +
           tenths_for(speed, small, rest_blocks, bits);
}

void xm_show_estimate(std::uint64_t size, XmForm form) {
    unsigned speed = mdm_get_baud();
    if (speed == 0) return;
    std::int64_t t = xm_estimate(speed, size, form, framing_bits_per_char(mdm_framing()));
    out_printf("\n%llu bytes, %d min %d.%d secs xmit time at %d baud",
               static_cast<unsigned long long>(size), static_cast<int>(t / 600),
               static_cast<int>(t / 10 % 60), static_cast<int>(t % 10), static_cast<int>(speed));
}

}  // namespace zek
