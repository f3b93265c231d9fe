// The screen side of terminal mode. Received bytes pass the display filter
// and then the screen writer; the capture file and the transfers never see
// this path, so they get the bytes exactly as received.
#include "terminal/term_display.h"

#include "console/display_drops.h"
#include "console/output.h"
#include "core/resettable.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "terminal/display_filter.h"

namespace zek {
namespace {

struct DisplayState {
    DisplayFilter filter;        // the run's filter, with what it holds
    bool cr_as_newline = false;  // rxcr crlf: a received CR also moves down
    bool after_cr = false;       // the last byte was a CR shown as CR LF
};
DisplayState display;
const Resettable display_resets{[] {
    display = DisplayState{};
    terminal_set_exit_text("");
}};

void write_out(const FilterOutput& out) {
    for (std::size_t i = 0; i < out.size; ++i) {
        if (out.bytes[i].raw)
            screen_out(out.bytes[i].byte);
        else
            screen_putc(out.bytes[i].byte);
    }
}

// When a passed sequence changed a mode, the way out by a signal learns the
// new text that puts the modes back.
void filter_one(unsigned char byte) {
    FilterOutput out;
    FilterModes before = display.filter.modes;
    filter_byte(display.filter, byte, out);
    write_out(out);
    if (before != display.filter.modes)
        terminal_set_exit_text(filter_restore(display.filter).c_str());
}

// The far end learns the user's terminal size, where the line has a way.
// The tab stops put back on the way out follow the width too.
void tell_size() {
    display.filter.columns = screen().columns();
    line().set_window_size(display.filter.columns, screen().rows());
    if (display.filter.modes.tabs) terminal_set_exit_text(filter_restore(display.filter).c_str());
}

}  // namespace

void term_display_begin() {
    display = DisplayState{};
    display.filter.pass = settings().display == TermDisplay::pass;
    screen().take_resize();  // a change before now is in the size told now
    tell_size();
    display_drops_note(0);
    display.cr_as_newline = settings().rx_cr == ReceivedCr::crlf;
    terminal_set_exit_text(filter_restore(display.filter).c_str());
}

void term_display_follow_size() {
    if (screen().take_resize()) tell_size();
}

// With rxcr crlf a CR is shown as CR LF at once, and the LF of a CR LF that
// follows is left out, so that both ends of lines show one new line.
void term_show(int byte) {
    auto c = static_cast<unsigned char>(byte);
    if (display.cr_as_newline) {
        bool skip = display.after_cr && c == '\n';
        display.after_cr = c == '\r';
        if (skip) return;
        if (c == '\r') {
            filter_one('\r');
            filter_one('\n');
            return;
        }
    }
    filter_one(c);
}

// Runs of what goes to the screen unchanged are written at once while no
// sequence or character is under way; everything else goes byte by byte.
// With rxcr crlf the line ends take the byte path, which adds the LF.
void term_show_run(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        std::size_t n = 0;
        if (display.filter.state == FilterState::ground)
            n = screen_write_run(bytes + i, size - i, display.filter.pass, !display.cr_as_newline);
        if (n == 0) {
            term_show(bytes[i++]);
            continue;
        }
        display.after_cr = false;
        i += n;
    }
}

// Keys are the user's own: shown by the caret writer, never interpreted.
void term_echo(int key) {
    if (key == '\r') {
        screen_putc('\r');
        screen_putc('\n');
        return;
    }
    screen_putc(key);
}

void term_display_end() {
    FilterOutput out;
    filter_flush(display.filter, out);
    write_out(out);
    screen_puts(filter_restore(display.filter).c_str());
    display_drops_note(display.filter.dropped);
    terminal_set_exit_text("");
    display = DisplayState{};
}

}  // namespace zek
