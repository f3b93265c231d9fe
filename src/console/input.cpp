// Keys for the current user. Every wait for a key sleeps in the platform's
// wait, so a program waiting at the prompt uses no CPU.
#include "console/input.h"

#include "console/output.h"
#include "host/host_mode.h"
#include "serial/driver.h"
#include "shell/leave.h"

namespace zek {

int kbd_poll() {
    int key = keyboard().read_key();
    return key > 0 ? key : 0;
}

int kbd_poll_typeahead() {
    return keyboard().interactive() ? kbd_poll() : 0;
}

// A key that can never come: the keyboard's input has ended.
[[noreturn]] static void keyboard_ended() {
    end_of_input();
}

int kbd_getkey() {
    for (;;) {
        int key = keyboard().read_key();
        if (key > 0) return key;
        if (key == KEY_END) keyboard_ended();
        if (key == KEY_NONE) clock().wait(WAIT_KEYBOARD, WAIT_FOREVER);
    }
}

int con_pollkey() {
    if (remote_user()) return mdm_ready() ? mdm_getc() : 0;
    return kbd_poll();
}

int con_getkey() {
    if (!remote_user()) return kbd_getkey();
    for (;;) {
        if (mdm_ready()) return mdm_getc();
        if (host_call_ended()) return KEY_CR;
        int key = keyboard().read_key();
        if (key > 0) {
            int answer = host_key(key);
            if (answer != 0) return answer;
            continue;
        }
        // With the keyboard at its end, only the line can wake the wait.
        int what = WAIT_LINE | (key == KEY_END ? 0 : WAIT_KEYBOARD);
        clock().wait(what, WAIT_FOREVER);
    }
}

void con_flushkeys() {
    while (con_pollkey() != 0) {
    }
}

int ask_yes_no(const char* question) {
    con_puts(question);
    int key = kbd_getkey();
    if (key == 'Y' || key == 'y') {
        con_puts("Yes");
        return 1;
    }
    con_puts("No");
    return 0;
}

int show_error(const char* message) {
    err_printf("ERROR: %s \a\n", message);
    return 0;
}

}  // namespace zek
