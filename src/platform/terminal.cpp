// Raw mode for the keyboard and its undoing.
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace zek {
namespace {

struct TerminalState {
    termios saved{};          // the settings found at start
    bool have_saved = false;  // standard input is a terminal and `saved` holds its settings
    bool raw = false;         // raw mode is in force now
    char exit_text[TERMINAL_EXIT_TEXT_MAX] = "";  // written to the screen by the restore
    unsigned exit_size = 0;                       // bytes in exit_text
};
TerminalState term;

void apply_raw() {
    termios raw = term.saved;
    // No echo, no line editing, no signal keys, no CR/LF translation, no XON/XOFF:
    // Ctrl-C, Ctrl-S, Ctrl-Z and Ctrl-\ arrive as keys.
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // Output keeps OPOST: the program writes CR LF itself, ONLCR would not double it.
    raw.c_oflag &= ~ONLCR;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) term.raw = true;
}

}  // namespace

void terminal_enter_raw() {
    if (term.have_saved || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &term.saved) != 0) return;
    term.have_saved = true;
    std::atexit(terminal_restore);
    apply_raw();
}

// Also called from a signal handler: a write of a fixed buffer only.
void terminal_restore() {
    if (!term.have_saved || !term.raw) return;
    if (term.exit_size > 0 && write(STDOUT_FILENO, term.exit_text, term.exit_size) < 0) {
        // the screen is gone; the settings still come back
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &term.saved);
    term.raw = false;
}

void terminal_set_exit_text(const char* text) {
    unsigned n = 0;
    for (; text[n] && n < TERMINAL_EXIT_TEXT_MAX; ++n) term.exit_text[n] = text[n];
    term.exit_size = n;
}

void terminal_resume_raw() {
    if (term.have_saved && !term.raw) apply_raw();
}

bool terminal_is_raw() {
    return term.raw;
}

}  // namespace zek
