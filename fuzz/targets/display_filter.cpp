// Terminal mode's display filter, fed whatever a far end may send. The first
// byte chooses the display (bit 0: pass-through). What reaches the screen,
// the raw bytes as they are and the caret writer's as it shows them, must lie
// in the allowed set, checked here on its own terms:
//   - no C0 control but BEL, BS, TAB, LF, CR and (in pass-through only) the
//     ESC of a listed sequence;
//   - a listed sequence is a CSI with digits and ';' (':' in SGR) ending in
//     one of the screen finals, a private mode switch of the listed modes,
//     the cursor style, ESC ( 0 / ESC ( B, or one of ESC 7 8 M D E H = >;
//   - no byte 0x80-0x9F but inside a well-formed UTF-8 character at U+00A0
//     or above.
// Nothing may be given out that the input did not cause: at most four bytes
// on the screen per byte in, and nothing held after the flush. In
// pass-through no control reaches the caret writer but those it passes on
// as they are: a sequence that may not pass is taken out, never shown.
#include "terminal/display_filter.h"

#include <cstring>
#include <string>

#include "core/control.h"
#include "support.h"

namespace zek {
namespace {

constexpr unsigned char ESC = CHAR_ESC;

// The controls that a terminal acts on rather than shows: the bell and the
// cursor's moves.
bool moves_cursor(unsigned char b) {
    return b == CHAR_BEL || b == CHAR_BS || b == CHAR_TAB || b == CHAR_LF || b == CHAR_CR;
}

void render(const FilterOutput& out, std::string& screen) {
    for (std::size_t i = 0; i < out.size; ++i) {
        unsigned char b = out.bytes[i].byte;
        if (!out.bytes[i].raw && b < CHAR_SPACE && !moves_cursor(b)) {
            screen += '^';
            screen += static_cast<char>(b + '@');
        } else {
            screen += static_cast<char>(b);
        }
    }
}

// Every number of "n;n;n" is one of `modes`.
template <std::size_t N>
bool modes_listed(const std::string& params, const unsigned (&modes)[N]) {
    std::size_t at = 0;
    for (;;) {
        std::size_t end = params.find(';', at);
        std::string one = params.substr(at, end == std::string::npos ? end : end - at);
        if (one.empty() || one.size() > 5 || one.find_first_not_of("0123456789") != one.npos)
            return false;
        bool found = false;
        for (unsigned m : modes) found = found || std::stoul(one) == m;
        if (!found) return false;
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

// The length of the listed sequence at screen[at] (an ESC), or 0.
std::size_t listed_sequence(const std::string& s, std::size_t at) {
    if (at + 1 >= s.size()) return 0;
    char second = s[at + 1];
    if (second && std::strchr("78MDEH=>", second)) return 2;
    if (second == '(') return at + 2 < s.size() && (s[at + 2] == '0' || s[at + 2] == 'B') ? 3 : 0;
    if (second != '[') return 0;
    std::size_t end = at + 2;
    while (end < s.size() && s[end] >= 0x20 && s[end] <= 0x3f) ++end;
    if (end >= s.size()) return 0;
    std::string params = s.substr(at + 2, end - at - 2);
    char final = s[end];
    std::size_t length = end - at + 1;
    static const unsigned PRIVATE[] = {1, 7, 12, 25, 47, 1047, 1048, 1049, 2004};
    static const unsigned INSERT[] = {4};
    if (!params.empty() && params[0] == '?')
        return (final == 'h' || final == 'l') && modes_listed(params.substr(1), PRIVATE) ? length
                                                                                         : 0;
    if (final == 'q') return !params.empty() && params.back() == ' ' ? length : 0;
    for (char c : params)
        if (!((c >= '0' && c <= '9') || c == ';' || (c == ':' && final == 'm'))) return 0;
    if (final == 'h' || final == 'l') return modes_listed(params, INSERT) ? length : 0;
    return final && std::strchr("mABCDEFGHfdea`JKXLM@PSTrsuZIgb", final) ? length : 0;
}

// The length of the well-formed UTF-8 character at screen[at] at U+00A0 or
// above, or 0.
std::size_t utf8_character(const std::string& s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(at);
    std::size_t n = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    unsigned code = lead & (0x7f >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    static const unsigned LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < LEAST[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return code >= 0xa0 ? n : 0;
}

void check_screen(const std::string& s, bool pass) {
    for (std::size_t at = 0; at < s.size();) {
        auto b = static_cast<unsigned char>(s[at]);
        if (b == ESC) {
            std::size_t n = pass ? listed_sequence(s, at) : 0;
            if (n == 0) fuzz::fail("an escape not on the list reached the screen");
            at += n;
            continue;
        }
        if (b < CHAR_SPACE && !moves_cursor(b))
            fuzz::fail("a control character reached the screen");
        if (b >= 0xc2 && b <= 0xf4) {
            std::size_t n = utf8_character(s, at);
            if (n > 0) {
                at += n;
                continue;
            }
        }
        if (b >= 0x80 && b <= 0x9f) fuzz::fail("a C1 control reached the screen");
        ++at;
    }
}

}  // namespace
}  // namespace zek

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    if (size == 0) return 0;
    DisplayFilter filter;
    filter.pass = (data[0] & 1) != 0;
    std::string screen;
    for (std::size_t i = 1; i < size; ++i) {
        FilterOutput out;
        filter_byte(filter, data[i], out);
        for (std::size_t k = 0; filter.pass && k < out.size; ++k)
            if (!out.bytes[k].raw && out.bytes[k].byte == ESC)
                fuzz::fail("an escape was shown in caret form in pass-through");
        render(out, screen);
    }
    FilterOutput out;
    filter_flush(filter, out);
    render(out, screen);
    if (filter.held_size != 0 || filter.state != FilterState::ground)
        fuzz::fail("something is still held after the flush");
    if (screen.size() > 4 * 2 * size) fuzz::fail("more on the screen than the input gave");
    check_screen(screen, filter.pass);
    return 0;
}
