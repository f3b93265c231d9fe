#include "core/byte_maps.h"

#include <strings.h>

#include <cstring>

#include "core/control.h"

namespace zek {
namespace {

struct MapRow {
    const char* name;     // as picocom names it
    MapFlag flag;         // its bit
    unsigned char from;   // the byte it takes
    unsigned char to[2];  // what it becomes
    std::size_t to_size;  // how many of `to`: 0 drops the byte
};

const MapRow MAP_ROWS[] = {
    {"crlf", MAP_CRLF, '\r', {'\n', 0}, 1},
    {"crcrlf", MAP_CRCRLF, '\r', {'\r', '\n'}, 2},
    {"igncr", MAP_IGNCR, '\r', {0, 0}, 0},
    {"lfcr", MAP_LFCR, '\n', {'\r', 0}, 1},
    {"lfcrlf", MAP_LFCRLF, '\n', {'\r', '\n'}, 2},
    {"ignlf", MAP_IGNLF, '\n', {0, 0}, 0},
    {"bsdel", MAP_BSDEL, CHAR_BS, {CHAR_DEL, 0}, 1},
    {"delbs", MAP_DELBS, CHAR_DEL, {CHAR_BS, 0}, 1},
};

const MapRow* row_named(const char* name, std::size_t length) {
    for (const MapRow& row : MAP_ROWS)
        if (std::strlen(row.name) == length && strncasecmp(row.name, name, length) == 0)
            return &row;
    return nullptr;
}

}  // namespace

bool parse_maps(const char* text, std::uint16_t& maps) {
    if (strcasecmp(text, "none") == 0) {
        maps = 0;
        return true;
    }
    std::uint16_t parsed = 0;
    for (const char* p = text;;) {
        const char* comma = std::strchr(p, ',');
        std::size_t length = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        const MapRow* row = row_named(p, length);
        if (!row) return false;
        parsed |= row->flag;
        if (!comma) break;
        p = comma + 1;
    }
    maps = parsed;
    return true;
}

void format_maps(std::uint16_t maps, char (&text)[MAP_TEXT_MAX]) {
    text[0] = '\0';
    for (const MapRow& row : MAP_ROWS) {
        if (!(maps & row.flag)) continue;
        if (text[0]) std::strcat(text, ",");
        std::strcat(text, row.name);
    }
    if (!text[0]) std::strcpy(text, "none");
}

std::size_t map_byte(std::uint16_t maps, unsigned char c, unsigned char out[2]) {
    if (maps != 0) {
        for (const MapRow& row : MAP_ROWS) {
            if (!(maps & row.flag) || row.from != c) continue;
            out[0] = row.to[0];
            out[1] = row.to[1];
            return row.to_size;
        }
    }
    out[0] = c;
    return 1;
}

}  // namespace zek
