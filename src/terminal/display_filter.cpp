// The display filter: a small state machine over the received bytes. A
// sequence is held until it is complete, so one split across reads is judged
// whole; judged, it is given out raw when it is on the list below and to the
// caret writer when it is not. UTF-8 is checked the same way in both
// displays, so that a C1 control, raw or encoded, never reaches the terminal.
#include "terminal/display_filter.h"

#include <cstring>
#include <iterator>

#include "core/control.h"

namespace zek {
namespace {

constexpr unsigned char ESC = CHAR_ESC;

// The CSI finals that act on the screen's text only: colours and attributes
// (m), cursor movement and position, erase, insert and delete, scrolling,
// scrolling region (r), saved cursor (s u), tabs (Z I g) and repeat (b).
constexpr const char* PLAIN_FINALS = "mABCDEFGHfdea`JKXLM@PSTrsuZIgb";

// The private modes (CSI ? n h / l) that may be switched: application cursor
// keys, auto-wrap, cursor blink and visibility, the alternate screen and
// bracketed paste.
constexpr unsigned PRIVATE_MODES[] = {1, 7, 12, 25, 47, 1047, 1048, 1049, 2004};

// Two-byte escapes that pass: save and restore the cursor, index, reverse
// index, next line, tab set, keypad modes.
constexpr const char* SHORT_ESCAPES = "78MDEH=>";

void put(FilterOutput& out, unsigned char byte, bool raw) {
    if (out.size < FILTER_OUT_MAX) out.bytes[out.size++] = {byte, raw};
}

// A C1 control (0x80-0x9F) in the form cat -v gives it: M-^[ for 0x9B.
void put_c1(FilterOutput& out, unsigned char code) {
    put(out, 'M', false);
    put(out, '-', false);
    put(out, '^', false);
    put(out, static_cast<unsigned char>(code - 0x80 + 64), false);
}

// One byte in caret form; the caret writer shows the C0 controls itself.
void put_shown(FilterOutput& out, unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9f)
        put_c1(out, byte);
    else
        put(out, byte, false);
}

// Every caller keeps below the bound; a byte past it is dropped rather than
// written outside the buffer.
void hold(DisplayFilter& f, unsigned char byte) {
    if (f.held_size < FILTER_HOLD_MAX) f.held[f.held_size++] = byte;
}

// Gives out the held bytes as they are (a judged sequence or a whole UTF-8
// character). In caret display they still go to the caret writer, which
// writes bytes from 0x80 up unchanged and counts their columns.
void release_held(DisplayFilter& f, FilterOutput& out) {
    for (std::size_t i = 0; i < f.held_size; ++i) put(out, f.held[i], f.pass);
    f.held_size = 0;
    f.state = FilterState::ground;
}

// The held bytes in caret form: a refused or unfinished sequence.
void refuse_held(DisplayFilter& f, FilterOutput& out) {
    for (std::size_t i = 0; i < f.held_size; ++i) put_shown(out, f.held[i]);
    f.held_size = 0;
    f.state = FilterState::ground;
}

bool is_passed_control(unsigned char byte) {
    return byte == CHAR_BEL || byte == CHAR_BS || byte == CHAR_TAB || byte == CHAR_LF ||
           byte == CHAR_CR;
}

// Continuation bytes a UTF-8 lead byte needs; 0 for a byte that leads none.
std::size_t utf8_needs(unsigned char byte) {
    if (byte >= 0xc2 && byte <= 0xdf) return 1;
    if (byte >= 0xe0 && byte <= 0xef) return 2;
    if (byte >= 0xf0 && byte <= 0xf4) return 3;
    return 0;
}

// The second byte's range excludes overlong forms, surrogates and code
// points past U+10FFFF; later ones are any continuation byte.
bool utf8_fits(const DisplayFilter& f, unsigned char byte) {
    if (f.held_size == 1) {
        switch (f.held[0]) {
            case 0xe0:
                return byte >= 0xa0 && byte <= 0xbf;
            case 0xed:
                return byte >= 0x80 && byte <= 0x9f;
            case 0xf0:
                return byte >= 0x90 && byte <= 0xbf;
            case 0xf4:
                return byte >= 0x80 && byte <= 0x8f;
            default:
                break;
        }
    }
    return byte >= 0x80 && byte <= 0xbf;
}

// A decimal parameter list "n;n;n" of small numbers, each one of `allowed`.
template <std::size_t N>
bool params_in(const unsigned char* p, std::size_t n, const unsigned (&allowed)[N]) {
    if (n == 0) return false;
    unsigned value = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && p[i] >= '0' && p[i] <= '9') {
            if (++digits > 5) return false;
            value = value * 10 + (p[i] - '0');
            continue;
        }
        if (i < n && p[i] != ';') return false;
        bool found = false;
        for (unsigned a : allowed) found = found || (digits > 0 && a == value);
        if (!found) return false;
        value = 0;
        digits = 0;
    }
    return true;
}

bool has_param(const unsigned char* p, std::size_t n, unsigned wanted) {
    unsigned value = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && p[i] != ';') {
            value = value * 10 + (p[i] - '0');
            continue;
        }
        if (value == wanted) return true;
        value = 0;
    }
    return false;
}

// A private mode switch that passes; notes what it changed.
bool private_mode(FilterModes& m, const unsigned char* p, std::size_t n, bool on) {
    if (!params_in(p, n, PRIVATE_MODES)) return false;
    if (has_param(p, n, 1)) m.app_cursor = on;
    if (has_param(p, n, 25)) m.cursor_hidden = !on;
    if (has_param(p, n, 47) || has_param(p, n, 1047) || has_param(p, n, 1049)) m.alt_screen = on;
    if (has_param(p, n, 2004)) m.bracketed = on;
    return true;
}

// Judges a whole CSI sequence: held is ESC [ parameters intermediates, and
// `final` ends it. Only the forms on the lists pass.
// Counts of repeats, inserts, deletes and scrolls stay small, so a far end
// cannot make the terminal do millions of steps for a few bytes.
constexpr const char* COUNTED_FINALS = "b@LMPXST";
constexpr unsigned COUNT_MAX = 999;

// True when every number among the parameters is at most `max`.
bool numbers_at_most(const unsigned char* body, std::size_t params, unsigned max) {
    unsigned value = 0;
    for (std::size_t i = 0; i < params; ++i) {
        if (body[i] < '0' || body[i] > '9') {
            value = 0;
            continue;
        }
        value = value * 10 + (body[i] - '0');
        if (value > max) return false;
    }
    return true;
}

// Erase in display with 3 clears the terminal's scrollback: not the far
// end's to take. Any field of 3 counts, however the fields are written.
bool erases_scrollback(const unsigned char* body, std::size_t params, unsigned char final) {
    if (final != 'J') return false;
    unsigned value = 0;
    bool digits = false;
    for (std::size_t i = 0; i <= params; ++i) {
        if (i < params && body[i] >= '0' && body[i] <= '9') {
            value = value * 10 + (body[i] - '0');
            digits = true;
            if (value > COUNT_MAX) value = COUNT_MAX;
            continue;
        }
        if (digits && value == 3) return true;
        value = 0;
        digits = false;
    }
    return false;
}

bool csi_passes(DisplayFilter& f, unsigned char final) {
    const unsigned char* body = f.held + 2;
    std::size_t n = f.held_size - 2;
    std::size_t params = 0;
    while (params < n && body[params] >= 0x30 && body[params] <= 0x3f) ++params;
    const unsigned char* inter = body + params;
    std::size_t inter_size = n - params;
    if (params > 0 && body[0] == '?') {
        if (inter_size != 0 || (final != 'h' && final != 'l')) return false;
        return private_mode(f.modes, body + 1, params - 1, final == 'h');
    }
    for (std::size_t i = 0; i < params; ++i) {
        unsigned char c = body[i];
        bool digit_or_sep = (c >= '0' && c <= '9') || c == ';' || (c == ':' && final == 'm');
        if (!digit_or_sep) return false;
    }
    if (inter_size == 1 && inter[0] == ' ' && final == 'q') return true;  // cursor style
    if (inter_size != 0) return false;
    if (final == 'h' || final == 'l') {
        const unsigned insert_mode[] = {4};
        return params_in(body, params, insert_mode);
    }
    if ((final == 'S' || final == 'T') && std::memchr(body, ';', params)) return false;
    if (final == 0 || !std::strchr(PLAIN_FINALS, final)) return false;
    if (std::strchr(COUNTED_FINALS, final) && !numbers_at_most(body, params, COUNT_MAX))
        return false;
    if (erases_scrollback(body, params, final)) return false;
    if (final == 'r') f.modes.region = true;
    return true;
}

void ground_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out);

void utf8_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (!utf8_fits(f, byte)) {
        refuse_held(f, out);
        ground_byte(f, byte, out);
        return;
    }
    hold(f, byte);
    if (--f.utf8_left > 0) return;
    if (f.held[0] == 0xc2 && f.held[1] <= 0x9f) {  // U+0080-U+009F: a C1 control
        put_c1(out, f.held[1]);
        f.held_size = 0;
        f.state = FilterState::ground;
        return;
    }
    release_held(f, out);
}

// The byte ends a short sequence: given out whole when it passes, else what
// was held is shown in caret form and the byte starts afresh.
void end_short(DisplayFilter& f, unsigned char byte, bool passes, FilterOutput& out) {
    if (passes) {
        hold(f, byte);
        release_held(f, out);
        return;
    }
    refuse_held(f, out);
    ground_byte(f, byte, out);
}

void escape_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte == '[' || byte == '(') {
        hold(f, byte);
        f.state = byte == '[' ? FilterState::csi : FilterState::charset;
        return;
    }
    bool passes = byte != 0 && std::strchr(SHORT_ESCAPES, byte);
    if (passes && (byte == '=' || byte == '>')) f.modes.app_keypad = byte == '=';
    end_short(f, byte, passes, out);
}

// ESC ( 0 and ESC ( B: line drawing in G0 and back, as curses draws boxes.
void charset_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    bool passes = byte == '0' || byte == 'B';
    if (passes) f.modes.line_drawing = byte == '0';
    end_short(f, byte, passes, out);
}

void csi_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte >= 0x40 && byte <= 0x7e) {
        // A sequence that fills the bound is refused with its final byte.
        if (f.held_size < FILTER_HOLD_MAX && csi_passes(f, byte)) {
            hold(f, byte);
            release_held(f, out);
        } else {
            refuse_held(f, out);
            put_shown(out, byte);
        }
        return;
    }
    if (byte >= 0x20 && byte <= 0x3f && f.held_size < FILTER_HOLD_MAX) {
        hold(f, byte);
        return;
    }
    // A control, a byte from 0x80 up, or a sequence past the bound: what was
    // held is shown, and the byte starts afresh.
    refuse_held(f, out);
    ground_byte(f, byte, out);
}

void ground_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte >= 0x80) {
        f.utf8_left = utf8_needs(byte);
        if (f.utf8_left == 0) {
            put_shown(out, byte);
            return;
        }
        hold(f, byte);
        f.state = FilterState::utf8;
        return;
    }
    if (!f.pass) {
        put(out, byte, false);
        return;
    }
    if (byte == ESC) {
        hold(f, byte);
        f.state = FilterState::escape;
        return;
    }
    bool text = byte >= 0x20;  // printable, or DEL, which terminals ignore
    put(out, byte, text || is_passed_control(byte));
}

// The step of each state, in FilterState's order.
using StateStep = void (*)(DisplayFilter&, unsigned char, FilterOutput&);
constexpr StateStep STATE_STEPS[] = {ground_byte, escape_byte, csi_byte, charset_byte, utf8_byte};
static_assert(std::size(STATE_STEPS) == static_cast<std::size_t>(FilterState::utf8) + 1);

}  // namespace

void filter_byte(DisplayFilter& filter, unsigned char byte, FilterOutput& out) {
    STATE_STEPS[static_cast<std::size_t>(filter.state)](filter, byte, out);
}

void filter_flush(DisplayFilter& filter, FilterOutput& out) {
    refuse_held(filter, out);
}

std::string filter_restore(const DisplayFilter& filter) {
    if (!filter.pass) return "";
    const FilterModes& m = filter.modes;
    std::string text;
    if (m.alt_screen) text += "\x1b[?1049l";
    if (m.region)
        text +=
            "\x1b"
            "7\x1b[r\x1b"
            "8";  // the region's reset homes the cursor
    if (m.app_cursor) text += "\x1b[?1l";
    if (m.app_keypad) text += "\x1b>";
    if (m.bracketed) text += "\x1b[?2004l";
    if (m.line_drawing) text += "\x1b(B";
    text += "\x1b[0m\x1b[?25h";
    return text;
}

}  // namespace zek
