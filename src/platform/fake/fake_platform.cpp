/*
 * Simulates the keyboard, screen, serial line and clock in memory, on a time that jumps instead of
 * passing. Keys, received bytes and modem status changes are queued with the moment they fall due,
 * and the readers see them once the clock has reached it. A wait asks the keyboard and the line
 * for their next event and moves the clock there, which is what makes queued input arrive. Output
 * is collected in strings and control line changes in a list, for later inspection. FakePlatform
 * connects the devices to the clock and installs them for its lifetime.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>

namespace zek {

// Returns the ready sources as bits, or 0 at the deadline. With now_ at 100, a key due at 500 and
// a deadline of 2000, now_ becomes 500 and WAIT_KEYBOARD is returned; with nothing queued, now_
// becomes 2000 and the result is 0.
int FakeClock::wait(int what, Micros deadline) {
    ++waits;
    auto ready = [&]() {
        int bits = 0;
        if ((what & WAIT_KEYBOARD) && keyboard && keyboard->has_key_now()) bits |= WAIT_KEYBOARD;
        if ((what & WAIT_LINE) && line && line->has_byte_now()) bits |= WAIT_LINE;
        return bits;
    };
    int bits = ready();
    if (bits) return bits;
    Micros next = deadline;
    if ((what & WAIT_KEYBOARD) && keyboard) next = std::min(next, keyboard->next_key_time());
    if ((what & WAIT_LINE) && line) next = std::min(next, line->next_event());
    // A wait that nothing can end would hang the run, so it throws instead.
    if (next == WAIT_FOREVER || next > give_up) throw FakeStuck{};
    // A deadline already past must not turn the clock back.
    if (next > now_) now_ = next;
    return ready();
}

// Only the front of the queue is examined, so keys must be added in order of time: an earlier one
// added late stays hidden behind those before it.
void FakeKeyboard::type(const std::string& keys, Micros at) {
    if (at < 0) at = clock_.now();
    for (unsigned char c : keys) keys_.push_back({at, c});
}

bool FakeKeyboard::has_key_now() const {
    return !keys_.empty() && keys_.front().at <= clock_.now();
}

int FakeKeyboard::read_key() {
    if (has_key_now()) {
        int key = keys_.front().key;
        keys_.pop_front();
        return key;
    }
    if (!keys_.empty() || !ended_) return KEY_NONE;
    end_seen_ = true;
    return KEY_END;
}

Micros FakeKeyboard::next_key_time() const {
    // The end of the input wakes a wait until it has been read, as the end of
    // a pipe makes it readable; after that, nothing on the keyboard can.
    if (!keys_.empty()) return keys_.front().at;
    return ended_ && !end_seen_ ? clock_.now() : WAIT_FOREVER;
}

void FakeScreen::write(Stream stream, const char* data, std::size_t size) {
    std::string bytes(data, size);
    (stream == STREAM_ERR ? err : out) += bytes;
    all += bytes;
}

void FakeLine::receive(const std::string& bytes, Micros at) {
    if (at < 0) at = clock_.now();
    for (unsigned char c : bytes) incoming_.push_back({at, c});
}

void FakeLine::set_status(unsigned bits, Micros at) {
    if (at < 0) {
        status_ = bits;
        return;
    }
    // Goes after changes due at the same moment, so the list stays sorted and equal times keep
    // their call order.
    auto pos =
        std::find_if(changes_.begin(), changes_.end(), [at](const Change& c) { return c.at > at; });
    changes_.insert(pos, {at, bits});
}

bool FakeLine::has_byte_now() const {
    return !incoming_.empty() && incoming_.front().at <= clock_.now();
}

std::size_t FakeLine::read(unsigned char* buf, std::size_t max) {
    std::size_t n = 0;
    while (n < max && has_byte_now()) {
        buf[n++] = incoming_.front().byte;
        incoming_.pop_front();
    }
    if (n == 0) ++empty_reads;
    return n;
}

void FakeLine::write(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        sent.push_back(static_cast<char>(data[i]));
        // The byte is already in sent when the hook runs.
        if (on_send) on_send(*this, data[i]);
    }
}

unsigned FakeLine::modem_status() {
    // Several overdue changes collapse into the last: those due at 10 and 20, read at 25, give the
    // bits of 20.
    while (!changes_.empty() && changes_.front().at <= clock_.now()) {
        status_ = changes_.front().bits;
        changes_.pop_front();
    }
    return status_;
}

Micros FakeLine::next_event() const {
    Micros next = WAIT_FOREVER;
    if (!incoming_.empty()) next = incoming_.front().at;
    // A change already due has happened for a wait: only one to come wakes it,
    // or a wait on a line whose status nobody reads would never sleep.
    for (const Change& c : changes_) {
        if (c.at > clock_.now()) {
            next = std::min(next, c.at);
            break;
        }
    }
    // The device's going and its return wake a wait on the line.
    for (Micros at : {gone_from_, gone_until_})
        if (at > clock_.now()) next = std::min(next, at);
    return next;
}

bool FakeLine::away() const {
    // Gone from gone_from_ inclusive, back exactly at gone_until_.
    return clock_.now() >= gone_from_ && clock_.now() < gone_until_;
}

void FakeLine::set_dtr(bool on) {
    dtr = on;
    events.push_back(on ? "DTR on" : "DTR off");
}

void FakeLine::set_rts(bool on) {
    rts = on;
    events.push_back(on ? "RTS on" : "RTS off");
}

FakePlatform::FakePlatform() {
    clock.keyboard = &keyboard;
    clock.line = &line;
    install_keyboard(&keyboard);
    install_screen(&screen);
    install_line(&line);
    install_clock(&clock);
    install_process(&process);
    set_exit_hook(nullptr);
    reset_all_state();
}

FakePlatform::~FakePlatform() {
    // Resets run while the fakes are still installed, so one that touches a device does not meet a
    // null pointer.
    reset_all_state();
    set_exit_hook(nullptr);
    install_keyboard(nullptr);
    install_screen(nullptr);
    install_line(nullptr);
    install_clock(nullptr);
    install_process(nullptr);
}

}  // namespace zek
