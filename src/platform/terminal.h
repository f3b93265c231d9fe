// The user's terminal: raw mode while the program runs, its own settings put
// back from one place on every way out.
#pragma once

namespace zek {

// Saves the settings of standard input when it is a terminal and switches it
// to raw mode. Registers the restore with atexit. Safe to call once.
void terminal_enter_raw();
// Puts the saved settings back; does nothing when nothing was saved or when
// they are back already. Safe to call from any way out.
void terminal_restore();
// Text for the screen that the restore writes first, so that a program
// ended by a signal in the middle of terminal mode still switches off what
// the far end switched on (the alternate screen, hidden cursor). Empty: none.
// At most TERMINAL_EXIT_TEXT_MAX bytes are kept.
constexpr unsigned TERMINAL_EXIT_TEXT_MAX = 1024;
void terminal_set_exit_text(const char* text);
// Raw mode again after a child program had the terminal.
void terminal_resume_raw();
bool terminal_is_raw();

}  // namespace zek
