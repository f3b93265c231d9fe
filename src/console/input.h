// The input half of the user console: keys from the local keyboard or, while a
// caller is served, bytes from the line; the line editor; the yes/no question
// and the error line.
#pragma once

namespace zek {

constexpr int KEY_BS = 8;
constexpr int KEY_CR = 13;
constexpr int KEY_CTRL_R = 18;
constexpr int KEY_CTRL_X = 24;
constexpr int KEY_DEL = 127;

constexpr int CON_LINE_MAX = 255;  // characters of a command line

int kbd_poll();
// A key typed ahead while output runs or a loop repeats. Keys from a pipe or
// file are commands waiting their turn, not interruptions: they are left.
int kbd_poll_typeahead();
int kbd_getkey();
int con_pollkey();
int con_getkey();
void con_flushkeys();
void con_readline(char* buffer, int max);
int ask_yes_no(const char* question);
int show_error(const char* message);

}  // namespace zek
