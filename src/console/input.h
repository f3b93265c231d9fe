// The input half of the user console: keys from the local keyboard or, while a
// caller is served, bytes from the line; the yes/no question and the error
// line. The line readers are in console/line_editor.h.
#pragma once

#include <cstddef>

#include "console/typeahead.h"
#include "core/control.h"
#include "platform/line_wait.h"
#include "platform/platform.h"

namespace zek {

constexpr int CON_LINE_MAX = 255;  // characters of a command line

// The local keyboard, its type-ahead first: a key, KEY_NONE or KEY_END.
int kbd_read_key();
// One look at the local keyboard. Every byte is a key, NUL (Ctrl-@) too.
struct KeyLook {
    enum class What { key, none, ended };
    What what = What::none;  // a key, nothing waiting, or the input has ended
    unsigned char key = 0;   // the key, when there is one
};
KeyLook kbd_look();

int kbd_poll();
// A transfer's look at the local keyboard while it waits: true when the stop
// key `stop` was typed (it is used up). Every other key waits in the
// type-ahead queue for the prompt: lines typed ahead are kept.
bool kbd_stop_typed(int stop);
// A key typed ahead while output runs or a loop repeats. Keys from a pipe or
// file are commands waiting their turn, not interruptions: they are left.
int kbd_poll_typeahead();
int kbd_getkey();
// A key typed after a question was put: the keys typed ahead before it stay
// queued for the prompt and do not answer it.
int kbd_getkey_after();

int con_pollkey();
int con_getkey();
// The next key of the current user's channel, or 0 once the deadline passed.
int con_getkey_until(Micros deadline);
void con_flushkeys();

// The current user's channel and its type-ahead queue. The pause check
// gathers what has arrived into the queue, so that no key is lost to it.
KeyChannel con_channel();
void con_gather_keys();
// A key that has not arrived yet, past the type-ahead queue (the key that
// ends a pause), or 0 once the deadline passed.
int con_wait_new_key(Micros deadline);
// Keys read but not used, back at the front of the channel's queue.
void con_ungetkeys(const int* keys, std::size_t count);

// The keyboard's part in a wait for the line to take bytes (line_wait.h):
// while a caller is served the host's keys are taken into the local queue in
// their order, and the wait gives up when the host needs the program.
KeysInWait keys_during_line_wait();

int ask_yes_no(const char* question);
// A question the program asks on its own, not one a command was given for.
// With keys from a pipe or file there is nobody to ask: those keys are the
// commands that follow and stay theirs. answered_without_keys then writes the
// answer taken and a note, and is true; with a person at the keyboard it is
// false and writes nothing. ask_on_own is the yes/no question of that kind:
// without a person it takes `safe_answer` (1 yes, 0 no).
bool answered_without_keys(const char* answer);
int ask_on_own(const char* question, bool safe_answer);
int show_error(const char* message);

}  // namespace zek
