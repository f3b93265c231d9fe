// The keyboard is standard input: raw keys from a terminal, or the bytes of a
// pipe or file with LF read as Enter.
#include "platform/posix_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include "core/control.h"
#include "platform/host_wait.h"
#include "platform/signals.h"

namespace zek {
namespace {

// A check of standard input finding nothing is not repeated for this long,
// unless a wait has seen input arrive: output with a key check per character
// must not cost a system call per character.
constexpr Micros RECHECK_INTERVAL = 2000;

}  // namespace

PosixKeyboard::PosixKeyboard() : is_tty_(isatty(STDIN_FILENO) != 0) {}

void PosixKeyboard::refill() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    ssize_t n = ::read(STDIN_FILENO, buf_, sizeof buf_);
    if (n > 0) {
        head_ = 0;
        tail_ = static_cast<std::size_t>(n);
    } else if (n == 0 || !(p.revents & POLLIN)) {
        ended_ = true;
    }
}

int PosixKeyboard::read_key() {
    // A flood on the line keeps the program from waiting; it still looks here.
    act_on_termination();
    if (head_ == tail_) {
        if (ended_) return KEY_END;
        Micros now = monotonic_now();
        if (!maybe_ready_ && now < next_check_) return KEY_NONE;
        maybe_ready_ = false;
        next_check_ = now + RECHECK_INTERVAL;
        head_ = tail_ = 0;
        refill();
        if (head_ == tail_) return ended_ ? KEY_END : KEY_NONE;
    }
    int key = buf_[head_++];
    if (!is_tty_ && key == CHAR_LF) key = CHAR_CR;
    return key;
}

PollRequest PosixKeyboard::poll_request() const {
    if (ended_ || head_ != tail_) return {};
    return {STDIN_FILENO, POLLIN};
}

}  // namespace zek
