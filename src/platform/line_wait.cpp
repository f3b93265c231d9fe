#include "platform/line_wait.h"

#include <algorithm>

#include "platform/host_wait.h"
#include "platform/signals.h"

namespace zek {
namespace {

struct LineWaitState {
    bool ending = false;                  // the program is on its way out
    Micros end_at = 0;                    // then: when its last words must be done
    KeysInWait (*keys_came)() = nullptr;  // the keyboard's part in a wait, or none
};
LineWaitState lw;

// One sleep on `fd` for `events` (none: a plain sleep) until the deadline.
// True when the deadline was not reached and no signal cut the wait short.
bool sleep_for_line(int fd, short events, Micros deadline, short& revents) {
    if (deadline - line_now() <= 0) return false;
    pollfd p{fd, events, 0};
    // A signal on the way out (or during the exit's own saving) only ends the wait.
    sleep_on(&p, 1, deadline, !lw.ending);
    revents = p.revents;
    return !signals_take_termination();
}

}  // namespace

Micros line_now() {
    return monotonic_now();
}

Micros line_deadline(Micros us) {
    Micros at = line_now() + us;
    return lw.ending ? std::min(at, lw.end_at) : at;
}

void line_waits_watch_keys(KeysInWait (*keys_came)()) {
    lw.keys_came = keys_came;
}

LineReady line_wait_writable(int fd, Micros deadline) {
    deadline = std::min(deadline, line_deadline(WAIT_FOREVER / 2));
    bool watch_keys = lw.keys_came != nullptr;
    for (;;) {
        PollRequest keys{};
        if (watch_keys) {
            switch (lw.keys_came()) {
                case KeysInWait::give_up:
                    return LineReady::keys;
                case KeysInWait::unwatched:
                    watch_keys = false;
                    break;
                case KeysInWait::wait_on:
                    keys = keyboard().poll_request();
                    break;
            }
        }
        if (deadline - line_now() <= 0) return LineReady::timeout;
        pollfd p[2] = {{fd, POLLOUT, 0}, {keys.fd, keys.events, 0}};
        // A signal on the way out (or during the exit's own saving) only ends the wait.
        sleep_on(p, 2, deadline, !lw.ending);
        if (signals_take_termination()) return LineReady::timeout;
        if (p[0].revents & POLLOUT) return LineReady::writable;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return LineReady::gone;
        if (keys.fd >= 0 && p[1].revents) {
            keyboard().note_ready();
            continue;
        }
        return line_now() >= deadline ? LineReady::timeout : LineReady::writable;
    }
}

bool line_wait_look(Micros deadline) {
    deadline = std::min(deadline, line_deadline(WAIT_FOREVER / 2));
    Micros look = std::min(deadline, line_now() + LAST_WORDS_LOOK_US);
    short revents = 0;
    if (!sleep_for_line(-1, 0, look, revents) && line_now() < look) return false;
    return line_now() < deadline;
}

void line_check_termination() {
    if (!lw.ending) act_on_termination();
}

void line_waits_ending() {
    if (lw.ending) return;
    lw.end_at = line_now() + LAST_WORDS_US;
    lw.ending = true;
}

void line_tell(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    screen().write(STREAM_ERR, shown.data(), shown.size());
    screen().flush();
}

}  // namespace zek
