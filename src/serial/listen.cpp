// listen: waits for a call in cycles, with DTR on, and answers it when a ring
// has come and gone and the carrier follows. The program sends nothing; it
// works with DTR, RI and DCD alone. Every wait sleeps until the modem lines
// may have changed or its time is up.
#include "serial/listen.h"

#include "console/delays.h"
#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/results.h"
#include "serial/driver.h"

namespace zek {
namespace {

constexpr long RING_TESTS = 62500;            // tests of RI in one cycle
constexpr long CARRIER_TESTS = 62499;         // tests of DCD after a ring
constexpr unsigned RING_CONFIRM_UNITS = 100;  // delay units before RI is tested again
constexpr unsigned REST_TENTHS = 3;           // DTR off between cycles, in tenths (10 units each)
// One cycle as the count shows it where no cycles run: the watch and the rest.
constexpr Micros LISTEN_CYCLE_US = RING_TESTS * LISTEN_TEST_US + REST_TENTHS * 100000;

// The carrier, tested for the length of CARRIER_TESTS tests.
bool carrier_comes() {
    Micros end = clock().now() + CARRIER_TESTS * LISTEN_TEST_US;
    for (;;) {
        if (mdm_carrier()) return true;
        if (clock().now() >= end) return false;
        mdm_wait_lines(end);
    }
}

// What became of a ring that was seen.
enum class Ring { gone, answered, no_carrier };

// A ring seen on RI: confirmed after its delay, waited out to its end,
// however long, and then answered if the carrier comes.
Ring follow_ring() {
    delay(RING_CONFIRM_UNITS);
    if (!mdm_ring()) return Ring::gone;
    while (mdm_ring()) mdm_wait_lines(WAIT_FOREVER);
    if (carrier_comes()) {
        err_printf("\nCall Answered\n");
        return Ring::answered;
    }
    err_printf("     Phone rang but no carrier detected\a");
    return Ring::no_carrier;
}

// One cycle's watch for a ring. Returns 1 answered, 0 no call (or a ring
// without a carrier).
int watch_for_ring() {
    Micros end = clock().now() + RING_TESTS * LISTEN_TEST_US;
    while (clock().now() < end) {
        if (!mdm_ring()) {
            mdm_wait_lines(end);
            continue;
        }
        Micros seen = clock().now();
        Ring ring = follow_ring();
        if (ring == Ring::answered) return RESULT_TRUE;
        if (ring == Ring::no_carrier) return RESULT_FALSE;
        // The confirmation took the place of one test.
        end += clock().now() - seen - LISTEN_TEST_US;
    }
    return RESULT_FALSE;
}

bool aborted_by_key() {
    if (!kbd_poll_typeahead()) return false;
    err_printf("  Aborted\a\n");
    return true;
}

// On a line whose modem lines wake the program when they change (a
// pseudo-terminal, a TCP line) nothing is gained by cycles: DTR stays up and
// the wait sleeps until a ring or a key, with no wake-up of its own. Keys are
// still looked at only as a cycle would begin, so a call that comes while a
// line typed ahead waits is answered first, as with cycles; the count tells
// the cycles that have passed, as of the last time something woke the wait.
int listen_without_cycles(bool counting) {
    Micros began = clock().now();
    mdm_set_dtr(1);
    bool keys_now = true;  // a cycle begins: a key typed ends the wait
    for (;;) {
        long cycles = static_cast<long>((clock().now() - began) / LISTEN_CYCLE_US);
        if (counting) err_printf("\rWaiting for call - %6ld", cycles);
        if (keys_now && aborted_by_key()) return RESULT_FALSE;
        if (mdm_ring()) {
            if (follow_ring() == Ring::answered) return RESULT_TRUE;
            keys_now = true;
            continue;
        }
        if (keys_now) {
            mdm_wait_lines_or_key(WAIT_FOREVER);
            keys_now = false;  // a key that woke it counts when the next cycle begins
            continue;
        }
        Micros next_cycle = began + (cycles + 1) * LISTEN_CYCLE_US;
        mdm_wait_lines(next_cycle);
        keys_now = clock().now() >= next_cycle;
    }
}

}  // namespace

// The keyboard is looked at once a cycle: a key typed while a ring is
// handled takes effect at the start of the next one.
// The count is shown only on a terminal; elsewhere (a log, the journal) one
// line says that waiting began.
int cmd_listen(int, char**) {
    bool counting = screen().is_terminal();
    if (!counting) err_printf("Waiting for call\n");
    if (mdm_changes_wake()) return listen_without_cycles(counting);
    for (int counter = 0;; ++counter) {
        if (counting) err_printf("\rWaiting for call - %6d", counter);
        if (aborted_by_key()) return RESULT_FALSE;
        mdm_set_dtr(1);
        if (watch_for_ring() == RESULT_TRUE) return RESULT_TRUE;
        mdm_set_dtr(0);
        sleep_tenths(REST_TENTHS);
    }
}

}  // namespace zek
