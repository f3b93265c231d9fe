// CRC-16 from a table built at compile time; CRC-32 from zlib (Debian
// package zlib1g-dev).
#include "transfer/crc.h"

#include <zlib.h>

#include <array>

namespace zek {
namespace {

constexpr std::array<std::uint16_t, 256> make_crc16_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto CRC16_TABLE = make_crc16_table();

// The reflected form of the same polynomial, for Kermit's check.
constexpr std::array<std::uint16_t, 256> make_kermit_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto KERMIT_TABLE = make_kermit_table();

}  // namespace

std::uint16_t crc16_ccitt(const unsigned char* data, std::size_t size, std::uint16_t crc) {
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::uint16_t crc16_kermit(const unsigned char* data, std::size_t size, std::uint16_t crc) {
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ KERMIT_TABLE[(crc ^ data[i]) & 0xFF]);
    return crc;
}

// zlib's CRC-32 is this one, with the same inversions and chaining, and
// several times faster than a table per byte.
std::uint32_t crc32_ieee(const unsigned char* data, std::size_t size, std::uint32_t crc) {
    if (size == 0) return crc;  // zlib gives its start value for no data
    return static_cast<std::uint32_t>(::crc32_z(crc, data, size));
}

}  // namespace zek
