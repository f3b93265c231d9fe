// The display filter: a small state machine over the received bytes. A
// sequence is held until it is complete, so one split across reads is judged
// whole; judged, it is given out raw when it is on the list below and taken
// out when it is not (in caret display nothing is judged: every control goes
// to the caret writer). A sequence refused before its end (a string, one
// past the hold bound, one begun by an 8-bit C1 control) is skipped to its
// end without holding anything. UTF-8 is checked the same way in both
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

// The held bytes in caret form: a character that is not well-formed UTF-8.
void refuse_held(DisplayFilter& f, FilterOutput& out) {
    for (std::size_t i = 0; i < f.held_size; ++i) put_shown(out, f.held[i]);
    f.held_size = 0;
    f.state = FilterState::ground;
}

// A sequence that may not pass is taken out whole and counted.
void drop_held(DisplayFilter& f) {
    f.held_size = 0;
    f.state = FilterState::ground;
    ++f.dropped;
}

// A refused sequence whose end is still to come: counted now, and its bytes
// are skipped up to its end.
void skip_rest(DisplayFilter& f, FilterState skipping) {
    f.held_size = 0;
    f.state = skipping;
    ++f.dropped;
}

bool skipping(const DisplayFilter& f) {
    return f.state == FilterState::skip_escape || f.state == FilterState::skip_csi ||
           f.state == FilterState::skip_string;
}

// The end of a skipped sequence (counted when the skip began).
void end_skip(DisplayFilter& f) {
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
    if (has_param(p, n, 7)) m.no_wrap = !on;
    if (has_param(p, n, 12)) m.blink = on;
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
    if (inter_size == 1 && inter[0] == ' ' && final == 'q') {  // cursor style
        f.modes.cursor_style = true;
        return true;
    }
    if (inter_size != 0) return false;
    if (final == 'h' || final == 'l') {
        const unsigned insert_mode[] = {4};
        if (!params_in(body, params, insert_mode)) return false;
        f.modes.insert = final == 'h';
        return true;
    }
    if ((final == 'S' || final == 'T') && std::memchr(body, ';', params)) return false;
    if (final == 0 || !std::strchr(PLAIN_FINALS, final)) return false;
    if (std::strchr(COUNTED_FINALS, final) && !numbers_at_most(body, params, COUNT_MAX))
        return false;
    if (erases_scrollback(body, params, final)) return false;
    if (final == 'r') f.modes.region = true;
    if (final == 'g') f.modes.tabs = true;
    return true;
}

void ground_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out);

// The 8-bit form of a sequence's introducer (raw, or encoded in UTF-8) in
// pass-through: CSI and the strings are skipped to their ends, any other C1
// control is taken out on its own. None of them is given out.
void c1_in_pass(DisplayFilter& f, unsigned char code) {
    if (code == 0x9b) {
        skip_rest(f, FilterState::skip_csi);
    } else if (code == 0x90 || code == 0x98 || code == 0x9d || code == 0x9e || code == 0x9f) {
        skip_rest(f, FilterState::skip_string);
    } else {
        drop_held(f);
    }
}

void utf8_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (!utf8_fits(f, byte)) {
        refuse_held(f, out);
        ground_byte(f, byte, out);
        return;
    }
    hold(f, byte);
    if (--f.utf8_left > 0) return;
    if (f.held[0] == 0xc2 && f.held[1] <= 0x9f) {  // U+0080-U+009F: a C1 control
        if (f.pass) {
            c1_in_pass(f, f.held[1]);
            return;
        }
        put_c1(out, f.held[1]);
        f.held_size = 0;
        f.state = FilterState::ground;
        return;
    }
    release_held(f, out);
}

// A byte that cuts a sequence short (a control, or a byte from 0x80 up): the
// sequence is taken out and the byte starts afresh, as a terminal acts on a
// control in the middle of a sequence. CAN and SUB cancel the sequence and
// are taken out with it.
void cut_short(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (skipping(f))
        end_skip(f);
    else
        drop_held(f);
    if (byte != CHAR_CAN && byte != CHAR_SUB) ground_byte(f, byte, out);
}

// The byte ends a short sequence: given out whole when it passes, else the
// sequence is taken out.
void end_short(DisplayFilter& f, unsigned char byte, bool passes, FilterOutput& out) {
    if (passes) {
        hold(f, byte);
        release_held(f, out);
        return;
    }
    drop_held(f);
}

// The introducers of the strings (DCS, SOS, OSC, PM, APC): never passed.
bool starts_string(unsigned char byte) {
    return byte == 'P' || byte == 'X' || byte == ']' || byte == '^' || byte == '_';
}

void escape_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte < 0x20 || byte >= 0x7f) {
        cut_short(f, byte, out);
        return;
    }
    if (byte == '\\' && f.string_ended) {  // the ST of the string just skipped
        end_skip(f);
        return;
    }
    if (byte == '[' || byte == '(') {
        hold(f, byte);
        f.state = byte == '[' ? FilterState::csi : FilterState::charset;
        return;
    }
    if (starts_string(byte)) {
        skip_rest(f, FilterState::skip_string);
        return;
    }
    if (byte < 0x30) {  // an intermediate: a sequence of a kind not listed
        skip_rest(f, FilterState::skip_escape);
        return;
    }
    bool passes = std::strchr(SHORT_ESCAPES, byte);
    if (passes && (byte == '=' || byte == '>')) f.modes.app_keypad = byte == '=';
    if (passes && byte == 'H') f.modes.tabs = true;
    end_short(f, byte, passes, out);
}

// ESC ( 0 and ESC ( B: line drawing in G0 and back, as curses draws boxes.
void charset_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte < 0x20 || byte >= 0x7f) {
        cut_short(f, byte, out);
        return;
    }
    if (byte < 0x30) {
        skip_rest(f, FilterState::skip_escape);
        return;
    }
    bool passes = byte == '0' || byte == 'B';
    if (passes) f.modes.line_drawing = byte == '0';
    end_short(f, byte, passes, out);
}

void csi_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte >= 0x40 && byte <= 0x7e) {
        if (csi_passes(f, byte)) {
            hold(f, byte);
            release_held(f, out);
        } else {
            drop_held(f);
        }
        return;
    }
    if (byte >= 0x20 && byte <= 0x3f) {
        // The final byte must fit too; a longer sequence is skipped to its end.
        if (f.held_size + 1 < FILTER_HOLD_MAX)
            hold(f, byte);
        else
            skip_rest(f, FilterState::skip_csi);
        return;
    }
    cut_short(f, byte, out);
}

// The rest of an escape sequence with intermediates, up to its final byte.
void skip_escape_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte >= 0x20 && byte <= 0x2f) return;
    if (byte >= 0x30 && byte <= 0x7e) {
        end_skip(f);
        return;
    }
    cut_short(f, byte, out);
}

// The rest of a CSI, up to its final byte.
void skip_csi_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (byte >= 0x20 && byte <= 0x3f) return;
    if (byte >= 0x40 && byte <= 0x7e) {
        end_skip(f);
        return;
    }
    cut_short(f, byte, out);
}

// The body of a string, up to its end: ST (ESC \ or the 8-bit 0x9C), BEL, or
// CAN or SUB, which cancel it. An ESC ends it too, and begins the next
// sequence unless it is the ST's.
void skip_string_byte(DisplayFilter& f, unsigned char byte, FilterOutput&) {
    if (byte == ESC) {
        f.held[0] = ESC;
        f.held_size = 1;
        f.state = FilterState::escape;
        f.string_ended = true;
        return;
    }
    if (byte == CHAR_BEL || byte == 0x9c || byte == CHAR_CAN || byte == CHAR_SUB) end_skip(f);
}

void ground_byte(DisplayFilter& f, unsigned char byte, FilterOutput& out) {
    if (f.pass && byte >= 0x80 && byte <= 0x9f) {
        c1_in_pass(f, byte);
        return;
    }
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
constexpr StateStep STATE_STEPS[] = {ground_byte,   escape_byte,     csi_byte,
                                     charset_byte,  utf8_byte,       skip_escape_byte,
                                     skip_csi_byte, skip_string_byte};
static_assert(std::size(STATE_STEPS) == static_cast<std::size_t>(FilterState::skip_string) + 1);

}  // namespace

void filter_byte(DisplayFilter& filter, unsigned char byte, FilterOutput& out) {
    bool after_string = filter.string_ended;
    STATE_STEPS[static_cast<std::size_t>(filter.state)](filter, byte, out);
    if (after_string) filter.string_ended = false;
}

void filter_flush(DisplayFilter& filter, FilterOutput& out) {
    filter.string_ended = false;
    if (filter.state == FilterState::utf8 || !filter.pass)
        refuse_held(filter, out);
    else if (skipping(filter))
        end_skip(filter);
    else if (filter.state != FilterState::ground)
        drop_held(filter);
}

namespace {

// A stop every eight columns again: all cleared, then set one by one along
// the cursor's line, the cursor saved around it.
void restore_tab_stops(std::string& text, int columns) {
    if (columns <= 0) columns = FILTER_COLUMNS_DEFAULT;
    if (columns > FILTER_COLUMNS_MAX) columns = FILTER_COLUMNS_MAX;
    text +=
        "\x1b"
        "7\x1b[3g\r";
    for (int column = 9; column <= columns; column += 8) text += "\x1b[8C\x1bH";
    text +=
        "\x1b"
        "8";
}

}  // namespace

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
    if (m.insert) text += "\x1b[4l";
    if (m.no_wrap) text += "\x1b[?7h";
    if (m.tabs) restore_tab_stops(text, filter.columns);
    if (m.cursor_style) text += "\x1b[0 q";
    if (m.blink) text += "\x1b[?12l";
    text += "\x1b[0m\x1b[?25h";
    return text;
}

}  // namespace zek
