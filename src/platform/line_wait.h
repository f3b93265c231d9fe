// The bounds of every wait for a line to take bytes: no such wait lasts
// without a deadline, SIGTERM and SIGHUP still end the program meanwhile, and
// once the program is on its way out every wait ends with its last words.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zek {

// A far end that takes no byte for this long is not reading.
constexpr Micros LINE_STALL_US = 10000000;
// What the last words before a close or a hang-up may take.
constexpr Micros LAST_WORDS_US = 2000000;
// How often a wait for the far end to take its last words looks again.
constexpr Micros LAST_WORDS_LOOK_US = 10000;

// `keys`: the host's keys ended the wait (see line_waits_watch_keys).
enum class LineReady { writable, timeout, gone, keys };

// What a wait for the line to take bytes does when the keyboard has keys.
enum class KeysInWait {
    wait_on,    // the keys were taken; the wait goes on
    give_up,    // the wait ends at once (the host needs the program)
    unwatched,  // the keyboard is not watched for the rest of this wait
};
// While installed, each wait for the line to take bytes also wakes for the
// keyboard and calls `keys_came` (which reads the keys that are there) before
// it sleeps and whenever keys arrive: so a far end that does not read cannot
// hold off the host's own keys. Null: the keyboard is not watched.
void line_waits_watch_keys(KeysInWait (*keys_came)());

// The time on the host's monotonic clock: line waits are real waits on real
// descriptors, whatever clock the rest of the program is given.
Micros line_now();
// `us` from now; once the program is on its way out, no later than the end
// of its last words.
Micros line_deadline(Micros us);
// Sleeps until `fd` can take bytes, reports an error or a hang-up, the
// deadline passes, or the keys watched end the wait. SIGTERM and SIGHUP end the program from here;
// on the way out they only end the wait.
LineReady line_wait_writable(int fd, Micros deadline);
// Sleeps one look (LAST_WORDS_LOOK_US), not past the deadline, ending early
// as line_wait_writable does; false when the deadline has come.
bool line_wait_look(Micros deadline);
// Ends the program when SIGTERM or SIGHUP has come (not on the way out):
// for output that runs without a wait, looked at whenever the line flushes.
void line_check_termination();
// The program is on its way out: from now on line waits end with the last
// words, LAST_WORDS_US from the first call.
void line_waits_ending();

// A message from the line to the user, on the error stream (LF as CR LF).
void line_tell(const std::string& text);

}  // namespace zek
