// Names shown safely: what prints as itself stays, the rest reads as '?'.
#include "files/printable.h"

#include "core/control.h"

namespace zek {
namespace {

// The length of the proper UTF-8 sequence at `p` that is no control, or 0.
std::size_t printable_sequence(const unsigned char* p) {
    unsigned char c = p[0];
    std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (c > 0xF4) len = 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    if (len == 2 && c == 0xC2 && p[1] < 0xA0) return 0;   // U+0080 to U+009F
    if (len == 3 && c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (len == 3 && c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    if (len == 4 && c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (len == 4 && c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return len;
}

}  // namespace

const char* printable_name(const char* name, char* buffer, std::size_t size) {
    if (size == 0) return buffer;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    std::size_t n = 0;
    while (*p && n + 1 < size) {
        if (*p >= CHAR_SPACE && *p < CHAR_DEL) {
            buffer[n++] = static_cast<char>(*p++);
            continue;
        }
        std::size_t len = *p >= 0x80 ? printable_sequence(p) : 0;
        if (len == 0 || n + len >= size) {
            buffer[n++] = '?';
            ++p;
            continue;
        }
        for (std::size_t i = 0; i < len; ++i) buffer[n++] = static_cast<char>(*p++);
    }
    buffer[n] = '\0';
    return buffer;
}

}  // namespace zek
