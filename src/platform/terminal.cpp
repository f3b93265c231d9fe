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

void terminal_restore() {
    if (!term.have_saved || !term.raw) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &term.saved);
    term.raw = false;
}

void terminal_resume_raw() {
    if (term.have_saved && !term.raw) apply_raw();
}

bool terminal_is_raw() {
    return term.raw;
}

}  // namespace zek
