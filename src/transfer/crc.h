// The CRCs of the transfer protocols: CRC-16 as XMODEM-CRC and ZMODEM's
// 16-bit headers use it, its reflected form for Kermit, and the IEEE CRC-32
// of ZMODEM's 32-bit frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zek {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, not reflected. Pass the
// previous result as `crc` to go on over more bytes.
std::uint16_t crc16_ccitt(const unsigned char* data, std::size_t size, std::uint16_t crc = 0);

// CRC-16/KERMIT: the same polynomial reflected (0x8408), initial value 0,
// so that "123456789" gives 0x2189. Kermit's block check 3.
std::uint16_t crc16_kermit(const unsigned char* data, std::size_t size, std::uint16_t crc = 0);

// CRC-32/IEEE as ZMODEM uses it: reflected polynomial 0xEDB88320, inverted
// before and after, so that "123456789" gives 0xCBF43926. Pass the previous
// result as `crc` to go on over more bytes.
std::uint32_t crc32_ieee(const unsigned char* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace zek
