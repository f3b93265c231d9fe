/*
 * Turns the key typed after the stop key into an action of terminal mode. term_escape folds the
 * key to one letter with escape_letter and runs the first record of ESCAPE_KEYS that matches; a
 * key without a record does nothing. term_list_keys prints its lines from the same records. The
 * display and timestamps actions change the shared settings and then name the new value on the
 * screen.
 */
#include "terminal/escape_keys.h"

#include <cstdio>

#include "console/output.h"
#include "core/control.h"
#include "core/settings.h"
#include "serial/driver.h"
#include "terminal/capture.h"
#include "terminal/log.h"
#include "terminal/received.h"
#include "terminal/term_loop.h"
#include "terminal/term_transfer.h"

namespace zek {
namespace {

const char* const DISPLAY_NAMES[] = {"caret", "ansi", "hex"};
const char* const STAMP_NAMES[] = {"off", "time", "delta", "iso"};

void toggle_capture() {
    cap_set_capture(cap_capturing() ? 0 : 1);
}

// In xon mode the far end is stopped first; the save sends XON after.
void save_capture() {
    // Read once, so that the XOFF sent here and the argument that asks cap_save for the XON agree.
    bool xon = cap_xon();
    if (xon) {
        mdm_putc(CHAR_XOFF);
        flush_output();
    }
    cap_save(xon ? 1 : 0);
}

void send_break() {
    term_send_break();
}

void next_display() {
    // The enum's value is also the index into DISPLAY_NAMES, so both keep the same order; from
    // hex, (2 + 1) % 3 goes back to caret.
    int next = (static_cast<int>(settings().display) + 1) % 3;
    settings().display = static_cast<TermDisplay>(next);
    // Must follow the new setting, which it reads to choose the view; it also completes a hex line
    // under way before the message prints.
    term_received_redisplay();
    screen_puts("\r\n[Display ");
    screen_puts(DISPLAY_NAMES[next]);
    screen_puts("]\r\n");
}

void next_timestamps() {
    int next = (static_cast<int>(settings().timestamps) + 1) % 4;
    settings().timestamps = static_cast<Timestamps>(next);
    screen_puts("\r\n[Timestamps ");
    screen_puts(STAMP_NAMES[next]);
    screen_puts("]\r\n");
}

struct EscapeKey {
    char key;          // the key after the stop key (either case, or its control code)
    const char* what;  // its line in the list
    void (*action)();
};

const EscapeKey ESCAPE_KEYS[] = {
    {'?', "this list", term_list_keys},
    {'B', "send a BREAK", send_break},
    {'S', "send files, by the protocol the far end asks for", term_send_files},
    {'R', "receive files", term_receive_files},
    {'C', "capture on or off", toggle_capture},
    {'W', "write the capture buffer to its file", save_capture},
    {'Z', "empty the capture buffer", cap_zap},
    {'L', "log on or off (log FILE at the prompt opens one)", log_toggle},
    {'D', "display: caret, ansi and hex in turn", next_display},
    {'T', "timestamps: off, time, delta and iso in turn", next_timestamps},
};

// A control character as its letter (Ctrl-C is C), a letter in upper case.
int escape_letter(int key) {
    int code = static_cast<signed char>(key);
    // Ctrl-C is 3, and 3 + 64 gives 67, the letter C.
    if (code < CHAR_SPACE) code += '@';
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    return code;
}

}  // namespace

void term_list_keys() {
    char stop[8];
    stop[visible_control(settings().stop_key, stop)] = '\0';
    // A printable stop key replaces the text from visible_control with the plain character.
    if (settings().stop_key >= CHAR_SPACE && settings().stop_key < CHAR_DEL)
        std::snprintf(stop, sizeof stop, "%c", settings().stop_key);
    char line[120];
    std::snprintf(line, sizeof line, "\r\nEscape keys: the stop key %s, then\r\n", stop);
    screen_puts(line);
    std::snprintf(line, sizeof line, "  %-3s leave terminal mode\r\n", stop);
    screen_puts(line);
    for (const EscapeKey& k : ESCAPE_KEYS) {
        std::snprintf(line, sizeof line, "  %-3c %s\r\n", k.key, k.what);
        screen_puts(line);
    }
    std::snprintf(line, sizeof line, "  no key for a second: %s itself goes to the far end\r\n",
                  stop);
    screen_puts(line);
}

void term_escape(int key) {
    int letter = escape_letter(key);
    for (const EscapeKey& k : ESCAPE_KEYS) {
        if (k.key == letter) {
            k.action();
            return;
        }
    }
}

}  // namespace zek
