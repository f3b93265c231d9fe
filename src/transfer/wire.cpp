// The line primitives of the transfers. A tick is a scaled duration; every
// wait sleeps on the line and the keyboard until a byte, a key or the deadline.
#include "transfer/wire.h"

#include <cctype>

#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "host/host_mode.h"
#include "serial/driver.h"
#include "serial/settings.h"
#include "transfer/state.h"

namespace zek {
namespace {

struct WireState {
    bool stop_noted = false;  // an xm_getc ended on the stop key, not yet looked at
};
WireState wire;

// The answers to the Retry/Ignore/Abort question.
struct RetryAnswer {
    int key;  // lower case
    int result;
};
constexpr RetryAnswer RETRY_ANSWERS[] = {
    {'r', XM_RETRY},
    {'i', XM_IGNORE},
    {'a', XM_ABORT},
};

// Keys from a pipe or file are commands waiting their turn, not a person at
// the keyboard: the transfer neither looks at nor throws them away.
bool keyboard_watched() {
    return keyboard().interactive();
}

}  // namespace

// A byte already waiting is taken without a look at the keyboard; otherwise
// the wait sleeps until a byte, a key or the deadline, and a key that ended
// it is looked at. Inside a block the bytes come from the driver's queue, so
// reading one costs no system call and no look at the clock.
int xm_getc(int ticks) {
    if (ticks <= 0) return XM_TIMEOUT;
    if (mdm_queued()) return mdm_getc();
    Micros deadline = clock().now() + scaled_duration(TRANSFER_TICK_US, ticks);
    bool keys = keyboard_watched();
    for (;;) {
        if (mdm_wait(deadline, keys)) return mdm_getc();
        if (keys && kbd_poll() == settings().stop_key) {
            wire.stop_noted = true;
            return XM_TIMEOUT;
        }
        if (clock().now() >= deadline) return XM_TIMEOUT;
    }
}

void xm_purge() {
    while (xm_getc(1) != XM_TIMEOUT) {
    }
}

void xm_putc(int c) {
    mdm_putc(c & 0xFF);
    if (transfer_state().show_trace) xm_trace(c & 0xFF);
}

void xm_cancel() {
    for (int i = 0; i < 3; ++i) xm_putc(XM_CAN);
}

bool xm_stop_pressed() {
    bool noted = wire.stop_noted;
    wire.stop_noted = false;
    if (noted) return true;
    return keyboard_watched() && kbd_poll() == settings().stop_key;
}

void xm_stop_clear() {
    wire.stop_noted = false;
}

int xm_ask_retry() {
    if (remote_user()) return XM_ABORT;
    out_printf("\n\a\aRetry Ignore Abort ? ");
    for (;;) {
        int key = std::tolower(kbd_getkey());
        for (const RetryAnswer& answer : RETRY_ANSWERS) {
            if (answer.key != key) continue;
            stream_putc(key, STREAM_OUT);
            con_newline();
            return answer.result;
        }
        con_beep();
    }
}

}  // namespace zek
