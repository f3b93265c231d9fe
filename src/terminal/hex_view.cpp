/*
 * Builds the hex display row by row as bytes arrive. The row under way lives in one shared state,
 * so it may span several calls of hex_view_show; hex_view_begin discards it, while hex_view_end
 * prints its character column.
 */
#include "terminal/hex_view.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "core/resettable.h"
#include "terminal/timestamps.h"

namespace zek {
namespace {

constexpr std::size_t HEX_PER_LINE = 16;

struct HexState {
    unsigned char line[HEX_PER_LINE] = {};  // the bytes of the line under way
    std::size_t count = 0;                  // how many it holds
};
HexState hex;
const Resettable hex_resets{[] { hex = HexState{}; }};

// The characters of the line, padded where it is short, and the line's end.
void finish_line() {
    char text[3 * HEX_PER_LINE + HEX_PER_LINE + 4];
    std::size_t n = 0;
    // The digits are already on the screen, so only the missing columns are filled: 5 bytes held
    // leave 11 times 3, or 33 blanks.
    for (std::size_t i = hex.count; i < HEX_PER_LINE; ++i) {
        std::memcpy(text + n, "   ", 3);
        n += 3;
    }
    text[n++] = ' ';
    for (std::size_t i = 0; i < hex.count; ++i) {
        unsigned char c = hex.line[i];
        text[n++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    text[n++] = '\r';
    text[n++] = '\n';
    text[n] = '\0';
    screen_puts(text);
    // A count of zero makes the next byte open a new row with its stamp.
    hex.count = 0;
}

}  // namespace

void hex_view_begin() {
    hex = HexState{};
}

void hex_view_show(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (hex.count == 0) {
            char stamp[STAMP_SIZE];
            stamp_now(stamp, sizeof stamp);
            screen_puts(stamp);
        }
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x ", bytes[i]);
        screen_puts(digits);
        hex.line[hex.count++] = bytes[i];
        if (hex.count == HEX_PER_LINE) finish_line();
    }
}

void hex_view_end() {
    // Without this test an empty row would print as blanks.
    if (hex.count > 0) finish_line();
}

}  // namespace zek
