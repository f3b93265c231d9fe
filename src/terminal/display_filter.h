// What terminal mode lets through from the line to the user's terminal. Text,
// UTF-8 and (in pass-through) the screen sequences a remote shell needs reach
// the terminal as they are. Everything that could act outside the screen's
// text (OSC, DCS, APC, PM, SOS, requests the terminal would answer into the
// line, mouse reporting, 8-bit C1 controls, any sequence not listed) is, in
// pass-through, taken out whole and counted, as a terminal ignores what it
// does not do; in caret display every control goes to the caret writer, which
// shows it as ^[ and text. Pure: bytes in, marked bytes out.
#pragma once

#include <cstddef>
#include <string>

namespace zek {

// The longest sequence held whole; a longer one is shown in caret form.
constexpr std::size_t FILTER_HOLD_MAX = 64;
// Bytes one call may give out: the held bytes and the new one, each at most
// four in caret form ("M-^[" for a C1 control).
constexpr std::size_t FILTER_OUT_MAX = 4 * (FILTER_HOLD_MAX + 1);

// Terminal modes a passed sequence changed, so that leaving terminal mode can
// put them back.
struct FilterModes {
    bool alt_screen = false;     // the alternate screen is in use
    bool cursor_hidden = false;  // the cursor was hidden
    bool app_cursor = false;     // cursor keys send application sequences
    bool app_keypad = false;     // the keypad sends application sequences
    bool bracketed = false;      // pasted text comes bracketed
    bool region = false;         // a scrolling region was set
    bool line_drawing = false;   // G0 holds the line-drawing characters
    bool insert = false;         // insert mode is on
    bool no_wrap = false;        // auto-wrap was switched off
    bool blink = false;          // the cursor was set blinking
    bool cursor_style = false;   // the cursor's shape was chosen
    bool tabs = false;           // tab stops were set or cleared
    bool operator==(const FilterModes&) const = default;
};

// In the order of the steps that display_filter.cpp gives each.
// In pass-through `skip_escape`, `skip_csi` and `skip_string` take out a
// sequence that is refused before its end: nothing of it is held.
enum class FilterState { ground, escape, csi, charset, utf8, skip_escape, skip_csi, skip_string };

// The terminal's width that filter_restore assumes when none is known.
constexpr int FILTER_COLUMNS_DEFAULT = 80;
// The widest terminal whose tab stops the restore sets again.
constexpr int FILTER_COLUMNS_MAX = 1000;

struct DisplayFilter {
    bool pass = false;                         // pass-through; else everything in caret form
    FilterState state = FilterState::ground;   // where in a sequence the next byte falls
    unsigned char held[FILTER_HOLD_MAX] = {};  // the unfinished sequence or character
    std::size_t held_size = 0;                 // bytes in held
    std::size_t utf8_left = 0;                 // continuation bytes the character still needs
    FilterModes modes;                         // what passed sequences switched on
    bool string_ended = false;                 // an ESC just ended a string: a backslash is its ST
    unsigned long dropped = 0;                 // sequences taken out in pass-through
    int columns = FILTER_COLUMNS_DEFAULT;      // the terminal's width, for its tab stops
};

// One byte for the screen: `raw` bytes are written as they are, the others go
// to the caret writer (control characters as ^ and a letter).
struct ShownByte {
    unsigned char byte;
    bool raw;
};

struct FilterOutput {
    ShownByte bytes[FILTER_OUT_MAX];
    std::size_t size = 0;
};

// Feeds one received byte; appends what the screen gets now to `out` (a
// sequence or character that is not complete yet gives nothing until it is).
void filter_byte(DisplayFilter& filter, unsigned char byte, FilterOutput& out);

// Gives out what is held (in caret display in caret form; in pass-through an
// unfinished sequence is taken out) and starts afresh.
void filter_flush(DisplayFilter& filter, FilterOutput& out);

// The sequences that put back the modes passed sequences changed (insert
// mode off, auto-wrap on, a tab stop every eight columns, the default cursor
// shape without blinking, ...), with the attributes reset and the cursor
// shown; empty in caret display.
std::string filter_restore(const DisplayFilter& filter);

}  // namespace zek
