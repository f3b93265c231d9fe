// The real length of every wait. Waits that scale with the pause setting are
// proportional to pause / 1150; waits counted in plain loop turns are fixed.
// `set pause 10` makes every scaled wait 115 times shorter, which the tests use.
#pragma once

#include "platform/platform.h"

namespace zek {

constexpr long PAUSE_REFERENCE = 1150;  // the pause at which the scaled lengths below hold

// Scaled by pause / PAUSE_REFERENCE.
constexpr Micros DELAY_UNIT_US = 10000;       // one delay unit: sleep 100 is 10 s
constexpr Micros KEY_WAIT_UNIT_US = 1000000;  // one unit of the timed key wait
constexpr Micros TRANSFER_TICK_US = 100000;   // one transfer tick: 100 ticks are 10 s
// The wait after a failed login: one unit after the first, two after the
// second, four after the third.
constexpr Micros LOGIN_FAILURE_UNIT_US = 1000000;

// Fixed.
constexpr Micros PACE_TURN_US = 1;     // one pacing turn (the pace setting counts them)
constexpr Micros LISTEN_TEST_US = 16;  // one modem-status test of listen: 62500 last 1 s
// How long the line editor waits for the rest of a key's escape sequence
// before it takes the bytes as the keys they are.
constexpr Micros KEY_SEQUENCE_WAIT_US = 500000;
// How long a caller may take over one question of the login before the
// call is hung up (a caller who never answers would hold the line).
constexpr Micros LOGIN_ANSWER_US = 60000000;
constexpr Micros LOOP_TURN_US = 1000;  // a caller's loop gives way this long at each end
// A line quiet this long in terminal mode has the capture written to its file.
constexpr Micros CAPTURE_IDLE_FLUSH_US = 1000000;

// The quiet turn of terminal mode depends on the line; QUIET_TURNS of them
// after XOFF, with no byte, let the capture buffer be saved.
constexpr long QUIET_TURNS = 200;
constexpr Micros QUIET_TURN_KERNEL_US = 25;  // pseudo-terminal, TCP: 200 last 5 ms
constexpr Micros QUIET_TURN_WIRE_US = 250;   // serial port: 200 last 50 ms, or more

// One quiet turn on a line of that pace: on a wire at least a QUIET_TURNS-th
// of three characters' time, so a slow line's gap between two bytes is never
// taken for quiet.
Micros quiet_turn(const WirePace& pace);

// `count` waits of the scaled length `unit` at the current pause setting.
Micros scaled_duration(Micros unit, long count);

// Sleeps for the duration; nothing cuts it short.
void sleep_for(Micros duration);

}  // namespace zek
