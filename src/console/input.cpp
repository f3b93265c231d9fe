// Keys for the current user. Every wait for a key sleeps in the platform's
// wait, so a program waiting at the prompt uses no CPU. Keys that arrived
// while output ran wait in the channel's type-ahead queue and are read first.
#include "console/input.h"

#include "console/caller_link.h"
#include "console/output.h"
#include "console/typeahead.h"
#include "core/resettable.h"

namespace zek {
namespace {

struct InputState {
    bool caller_after_cr = false;  // the caller's last byte was a CR
};
InputState input;
const Resettable input_resets{[] { input = InputState{}; }};

// A caller's byte as a key. Terminals end a line with CR, LF, CR LF or CR
// NUL; each is one Enter, so the LF or NUL after a CR is no key (-1), and
// a bare LF is Enter.
int caller_key() {
    int c = caller_get_byte();
    bool after_cr = input.caller_after_cr;
    input.caller_after_cr = c == KEY_CR;
    if (after_cr && (c == CHAR_LF || c == CHAR_NUL)) return -1;
    return c == CHAR_LF ? KEY_CR : c;
}

// A key that can never come: the keyboard's input has ended.
[[noreturn]] void keyboard_ended() {
    input_ended();
}

bool deadline_passed(Micros deadline) {
    return deadline != WAIT_FOREVER && clock().now() >= deadline;
}

int wait_local_key(Micros deadline) {
    for (;;) {
        int key = keyboard().read_key();
        if (key > 0) return key;
        if (key == KEY_END) keyboard_ended();
        if (deadline_passed(deadline)) return 0;
        clock().wait(WAIT_KEYBOARD, deadline);
    }
}

// A caller's byte, with the host's own keys handed to host_key meanwhile.
// The host's keyboard is looked at first on every pass: a caller who sends
// without pause never holds off the host's keys, and the host's keys are
// taken in the order they were typed (the local queue first).
int wait_caller_key(Micros deadline) {
    for (;;) {
        int key = kbd_read_key();
        if (key > 0) {
            int answer = caller_host_key(key);
            if (answer != 0) return answer;
            continue;
        }
        if (caller_byte_ready()) {
            int c = caller_key();
            if (c >= 0) return c;
            continue;
        }
        if (caller_call_ended()) return KEY_CR;
        if (deadline_passed(deadline)) return 0;
        // With the keyboard at its end, only the line can wake the wait.
        int what = WAIT_LINE | (key == KEY_END ? 0 : WAIT_KEYBOARD);
        clock().wait(what, deadline);
    }
}

}  // namespace

KeysInWait keys_during_line_wait() {
    if (!caller_served() && !caller_host_hurried()) return KeysInWait::unwatched;
    while (!typeahead_full(KeyChannel::LOCAL)) {
        int key = keyboard().read_key();
        if (key <= 0) break;
        typeahead_push(KeyChannel::LOCAL, key);
    }
    return caller_host_hurried() ? KeysInWait::give_up : KeysInWait::wait_on;
}

KeyLook kbd_look() {
    int key = kbd_read_key();
    if (key == KEY_END) return {KeyLook::What::ended, 0};
    if (key < 0) return {};
    return {KeyLook::What::key, static_cast<unsigned char>(key)};
}

KeyChannel con_channel() {
    return caller_served() ? KeyChannel::CALLER : KeyChannel::LOCAL;
}

int kbd_read_key() {
    int key = typeahead_pop(KeyChannel::LOCAL);
    return key != 0 ? key : keyboard().read_key();
}

int kbd_poll() {
    int key = kbd_read_key();
    return key > 0 ? key : 0;
}

bool kbd_stop_typed(int stop) {
    while (!typeahead_full(KeyChannel::LOCAL)) {
        int key = keyboard().read_key();
        if (key < 0) return false;  // none waiting, or the input's end
        if (key == stop) return true;
        if (key > 0) typeahead_push(KeyChannel::LOCAL, key);
    }
    return false;
}

int kbd_poll_typeahead() {
    return keyboard().interactive() ? kbd_poll() : 0;
}

int kbd_getkey() {
    if (int key = typeahead_pop(KeyChannel::LOCAL)) return key;
    return wait_local_key(WAIT_FOREVER);
}

int kbd_getkey_after() {
    return wait_local_key(WAIT_FOREVER);
}

int con_pollkey() {
    if (int key = typeahead_pop(con_channel())) return key;
    if (caller_served()) {
        int c = caller_byte_ready() ? caller_key() : 0;
        return c < 0 ? 0 : c;
    }
    int key = keyboard().read_key();
    return key > 0 ? key : 0;
}

int con_getkey() {
    return con_getkey_until(WAIT_FOREVER);
}

int con_getkey_until(Micros deadline) {
    if (int key = typeahead_pop(con_channel())) return key;
    return con_wait_new_key(deadline);
}

int con_wait_new_key(Micros deadline) {
    return caller_served() ? wait_caller_key(deadline) : wait_local_key(deadline);
}

void con_gather_keys() {
    KeyChannel channel = con_channel();
    if (channel == KeyChannel::CALLER) {
        while (!typeahead_full(channel) && caller_byte_ready()) {
            int c = caller_key();
            if (c >= 0) typeahead_push(channel, c);
        }
        return;
    }
    // Keys from a pipe or file are commands waiting their turn: left where they are.
    if (!keyboard().interactive()) return;
    while (!typeahead_full(channel)) {
        int key = keyboard().read_key();
        if (key <= 0) return;
        typeahead_push(channel, key);
    }
}

void con_ungetkeys(const int* keys, std::size_t count) {
    typeahead_unget(con_channel(), keys, count);
}

void con_flushkeys() {
    typeahead_clear(con_channel());
    while (con_pollkey() != 0) {
    }
}

// The answer comes from the local keyboard, so the question is written
// without the key checks of output: they would take a typed-ahead answer
// as one of the host's keys while a caller is served. The answer ends the
// question's line, so that what follows (a message, the prompt, the shell's
// own prompt after the program ends) begins a line of its own.
int ask_yes_no(const char* question) {
    stream_puts(question, STREAM_OUT);
    int key = kbd_getkey();
    bool yes = key == 'Y' || key == 'y';
    con_puts(yes ? "Yes" : "No");
    con_newline();
    return yes ? 1 : 0;
}

bool answered_without_keys(const char* answer) {
    if (keyboard().interactive()) return false;
    out_printf("%s (not asked: the keys come from a pipe or file)\n", answer);
    return true;
}

int ask_on_own(const char* question, bool safe_answer) {
    if (keyboard().interactive()) return ask_yes_no(question);
    con_puts(question);
    answered_without_keys(safe_answer ? "Yes" : "No");
    return safe_answer ? 1 : 0;
}

int show_error(const char* message) {
    err_printf("ERROR: %s \a\n", message);
    return 0;
}

}  // namespace zek
