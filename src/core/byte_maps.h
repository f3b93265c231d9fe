// The byte maps of terminal mode, as picocom's --imap/--omap and tio's --map
// offer them: each changes one byte value on its way in or out. A set of
// maps is a bit set of MapFlag values; one table names them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zek {

enum MapFlag : std::uint16_t {
    MAP_CRLF = 1 << 0,    // CR becomes LF
    MAP_CRCRLF = 1 << 1,  // CR becomes CR LF
    MAP_IGNCR = 1 << 2,   // CR is dropped
    MAP_LFCR = 1 << 3,    // LF becomes CR
    MAP_LFCRLF = 1 << 4,  // LF becomes CR LF
    MAP_IGNLF = 1 << 5,   // LF is dropped
    MAP_BSDEL = 1 << 6,   // BS becomes DEL
    MAP_DELBS = 1 << 7,   // DEL becomes BS
};

constexpr std::size_t MAP_TEXT_MAX = 64;  // room for every map's name, comma-separated

// The set named by `text`: map names separated by commas, or "none".
// False, and `maps` unchanged, when a name is not a map's.
bool parse_maps(const char* text, std::uint16_t& maps);

// The names of the maps in the set, comma-separated, or "none".
void format_maps(std::uint16_t maps, char (&text)[MAP_TEXT_MAX]);

// The byte `c` through the maps: writes 0, 1 or 2 bytes to `out` and
// returns how many. The first map of the table that takes the byte wins.
std::size_t map_byte(std::uint16_t maps, unsigned char c, unsigned char out[2]);

}  // namespace zek
