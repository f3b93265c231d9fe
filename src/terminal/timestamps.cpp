/*
 * Writes the stamp put before a line, in the form the current setting selects. timestamps_begin()
 * clears the shared state at the start of a run; stamp_now() then reads the setting anew at each
 * call. The delta form alone uses that state, and the other forms take the wall time.
 */
#include "terminal/timestamps.h"

#include <cstdio>
#include <cstdlib>

#include "core/resettable.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/wall_time.h"

namespace zek {
namespace {

struct StampState {
    bool any_line = false;  // a line was stamped in this run
    Micros last_line = 0;   // when the line before began
};
StampState stamps;
const Resettable stamp_resets{[] { stamps = StampState{}; }};

void delta_stamp(char* out, std::size_t size) {
    Micros now = clock().now();
    // Zero for the first line, and also when the clock has not moved on. A gap of 1234567
    // microseconds is cut to 1234 milliseconds and shown as [+1.234].
    Micros since = stamps.any_line && now > stamps.last_line ? now - stamps.last_line : 0;
    stamps.any_line = true;
    stamps.last_line = now;
    auto millis = static_cast<unsigned long long>(since / 1000);
    std::snprintf(out, size, "[+%llu.%03llu] ", millis / 1000, millis % 1000);
}

void iso_stamp(char* out, std::size_t size, const WallTime& w) {
    long offset = w.utc_offset;
    // The sign is taken before the division, since hours alone would lose it: -1800 seconds gives
    // -00:30.
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset) / 60;
    std::snprintf(out, size, "[%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld] ", w.year, w.month,
                  w.day, w.hour, w.minute, w.second, w.millis, sign, offset / 60, offset % 60);
}

}  // namespace

void timestamps_begin() {
    stamps = StampState{};
}

void stamp_now(char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    Timestamps kind = settings().timestamps;
    if (kind == Timestamps::off) return;
    if (kind == Timestamps::delta) {
        // Lines stamped in another form do not move last_line, so after a change of setting the
        // delta counts from the last delta stamp.
        delta_stamp(out, size);
        return;
    }
    WallTime w = wall_time_now();
    if (kind == Timestamps::iso) {
        iso_stamp(out, size, w);
        return;
    }
    std::snprintf(out, size, "[%02d:%02d:%02d.%03d] ", w.hour, w.minute, w.second, w.millis);
}

}  // namespace zek
