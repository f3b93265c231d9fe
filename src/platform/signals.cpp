#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace zek {
namespace {

// Signals that end the program at once: a fault in it, or an abort.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int FATAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];

struct SignalState {
    int pipe_fds[2] = {-1, -1};                  // self-pipe: read end, write end
    volatile sig_atomic_t termination = 0;       // SIGTERM or SIGHUP arrived
    volatile sig_atomic_t resized = 0;           // SIGWINCH arrived since the last look
    bool acting = false;                         // the program is ending on it
    struct sigaction fatal_before[FATAL_COUNT];  // what each fatal signal did before
};
SignalState sig;

// The program dies, but the terminal is the user's: give it back, then let
// the signal do what it did before (end the program, or a sanitizer's report).
void restore_then_die(int signo) {
    terminal_restore();
    for (int i = 0; i < FATAL_COUNT; ++i) {
        if (FATAL_SIGNALS[i] == signo) sigaction(signo, &sig.fatal_before[i], nullptr);
    }
    raise(signo);
}

void wake_the_wait() {
    if (sig.pipe_fds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(sig.pipe_fds[1], &byte, 1);
    }
}

void note_termination(int) {
    sig.termination = 1;
    wake_the_wait();
}

void note_resize(int) {
    sig.resized = 1;
    wake_the_wait();
}

}  // namespace

void signals_install() {
    if (sig.pipe_fds[0] >= 0) return;
    if (pipe2(sig.pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) sig.pipe_fds[0] = sig.pipe_fds[1] = -1;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGQUIT, &ignore, nullptr);
    // A file-size limit then fails the write, which the program reports as a
    // full disk, instead of killing it in the middle of a transfer.
    sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction note {};
    note.sa_handler = note_termination;
    sigemptyset(&note.sa_mask);
    sigaction(SIGTERM, &note, nullptr);
    sigaction(SIGHUP, &note, nullptr);
    struct sigaction resize {};
    resize.sa_handler = note_resize;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    struct sigaction fatal {};
    fatal.sa_handler = restore_then_die;
    sigemptyset(&fatal.sa_mask);
    for (int i = 0; i < FATAL_COUNT; ++i) sigaction(FATAL_SIGNALS[i], &fatal, &sig.fatal_before[i]);
}

int signals_wake_fd() {
    return sig.pipe_fds[0];
}

void act_on_termination() {
    if (sig.acting || !signals_take_termination()) return;
    sig.acting = true;
    process().exit(0);
}

bool signals_take_termination() {
    if (!sig.termination) return false;
    signals_drain();
    return true;
}

void signals_drain() {
    char buf[64];
    while (sig.pipe_fds[0] >= 0 && read(sig.pipe_fds[0], buf, sizeof buf) > 0) {
    }
}

bool signals_take_resize() {
    if (!sig.resized) return false;
    sig.resized = 0;
    return true;
}

}  // namespace zek
