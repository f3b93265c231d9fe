// Delays sleep for their real duration; the timed key wait sleeps on the
// keyboard until its deadline.
#include "console/delays.h"

#include <cstdlib>

#include "console/durations.h"
#include "console/input.h"
#include "core/results.h"
#include "core/settings.h"

namespace zek {

void delay(unsigned units) {
    sleep_for(scaled_duration(DELAY_UNIT_US, units));
}

void sleep_tenths(unsigned count) {
    delay(10 * count);
}

// A unit makes pause / 10 - 1 polls of the keyboard; with a pause below 20 it
// makes none, and the wait ends at once without looking at the keyboard.
int kbd_timedkey(unsigned units) {
    if (units == 0 || settings().pause / 10 <= 1) return KEY_TIMEOUT;
    Micros deadline = clock().now() + scaled_duration(KEY_WAIT_UNIT_US, units);
    for (;;) {
        int key = kbd_read_key();
        if (key > 0) return key;
        if (key == KEY_END || clock().now() >= deadline) return KEY_TIMEOUT;
        if (key == KEY_NONE) clock().wait(WAIT_KEYBOARD, deadline);
    }
}

// A negative count is refused: as a 16-bit count it would be a wait of hours
// that nothing can cut short.
int cmd_sleep(int argc, char** argv) {
    if (argc != 2) return RESULT_FALSE;
    long count = std::atol(argv[1]);
    if (count < 0) return RESULT_INVALID;
    sleep_tenths(static_cast<unsigned>(count & 0xFFFF));
    return RESULT_TRUE;
}

}  // namespace zek
