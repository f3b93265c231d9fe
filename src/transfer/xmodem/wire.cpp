// The line primitives of the transfers. A tick is a scaled duration; every
// wait sleeps on the line and the keyboard until a byte, a key or the deadline.
#include "transfer/xmodem/wire.h"

#include <cctype>

#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/settings.h"
#include "host/host_mode.h"
#include "serial/carrier_watch.h"
#include "serial/driver.h"
#include "transfer/xmodem/trace.h"

namespace zek {
namespace {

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
// the wait sleeps until a byte, a key, a change on the line or the deadline,
// and a key or a change that ended it is looked at. Inside a block the bytes
// come from the driver's queue, so reading one costs no system call and no
// look at the clock. Once the far end is gone nothing more is waited for.
int xm_getc(XmRun& run, int ticks) {
    if (ticks <= 0) return XM_TIMEOUT;
    if (mdm_queued()) return mdm_getc();
    if (run.carrier.lost) return mdm_ready() ? mdm_getc() : XM_TIMEOUT;
    Micros end = clock().now() + scaled_duration(TRANSFER_TICK_US, ticks);
    Micros wake = end;
    // A carrier seen off in an earlier wait is looked at again when its grace ends.
    Micros grace_end = run.carrier.off_since + CARRIER_LOST_GRACE_US;
    if (run.carrier.off && grace_end < wake) wake = grace_end;
    bool keys = keyboard_watched();
    for (;;) {
        if (mdm_wait(wake, keys)) return mdm_getc();
        if (keys && kbd_stop_typed(settings().stop_key)) {
            run.stop_noted = true;
            return XM_TIMEOUT;
        }
        wake = end;
        if (carrier_gone(run.carrier, wake)) return XM_TIMEOUT;
        if (clock().now() >= end) return XM_TIMEOUT;
    }
}

void xm_purge(XmRun& run) {
    while (xm_getc(run, 1) != XM_TIMEOUT) {
    }
}

void xm_putc(XmRun& run, int c) {
    mdm_putc(c & 0xFF);
    if (run.show_trace) xm_trace(c & 0xFF, false);
}

void xm_write(XmRun& run, const unsigned char* data, std::size_t size, bool text) {
    if (!run.show_trace) {
        mdm_write(data, size);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        mdm_putc(data[i]);
        xm_trace(data[i], text);
    }
}

void xm_cancel(XmRun& run) {
    for (int i = 0; i < 3; ++i) xm_putc(run, XM_CAN);
}

bool xm_stop_pressed(XmRun& run) {
    bool noted = run.stop_noted;
    run.stop_noted = false;
    if (noted || run.carrier.lost) return true;
    return keyboard_watched() && kbd_stop_typed(settings().stop_key);
}

void xm_stop_clear(XmRun& run) {
    run.stop_noted = false;
}

void xm_watch_line(XmRun& run) {
    run.carrier = carrier_watch_begin();
}

// A line whose far end is gone is given up at once, with the reason.
int xm_ask_retry(XmRun& run) {
    if (run.carrier.lost) {
        out_printf("\nCarrier lost\n");
        return XM_ABORT;
    }
    if (remote_user()) return XM_ABORT;
    out_printf("\n\a\aRetry Ignore Abort ? ");
    if (answered_without_keys("Abort")) return XM_ABORT;
    // The keys typed during the transfer wait for the prompt; only a key
    // typed after the question answers it.
    for (;;) {
        int key = std::tolower(kbd_getkey_after());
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
