/*
 * Turns the pause setting and a line's pace into microseconds, and sleeps on the platform clock.
 */
#include "console/durations.h"

#include "core/settings.h"

namespace zek {

Micros scaled_duration(Micros unit, long count) {
    // 128-bit to keep a large pause times a large count exact.
    __int128 length = static_cast<__int128>(unit) * count * settings().pause / PAUSE_REFERENCE;
    return static_cast<Micros>(length);
}

Micros quiet_turn(const WirePace& pace) {
    if (!pace.wire) return QUIET_TURN_KERNEL_US;
    if (pace.speed == 0) return QUIET_TURN_WIRE_US;
    Micros three = 3 * Micros{pace.bits_per_char} * 1000000 / pace.speed;
    // Rounded up; 10 bits per character at speed 300 make three 100000, so a turn is 500.
    Micros turn = (three + QUIET_TURNS - 1) / QUIET_TURNS;
    return turn > QUIET_TURN_WIRE_US ? turn : QUIET_TURN_WIRE_US;
}

void sleep_for(Micros duration) {
    if (duration <= 0) return;
    // The deadline is fixed once, so a wait that returns early resumes for the remainder only.
    Micros deadline = clock().now() + duration;
    while (clock().now() < deadline) clock().wait(0, deadline);
}

}  // namespace zek
