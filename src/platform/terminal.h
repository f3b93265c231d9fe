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
// Raw mode again after a child program had the terminal.
void terminal_resume_raw();
bool terminal_is_raw();

}  // namespace zek
