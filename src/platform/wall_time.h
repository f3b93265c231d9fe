// The time of day as the host's calendar and zone give it, for the stamps
// of terminal mode. The program's waits use the Clock; this is only read.
#pragma once

namespace zek {

struct WallTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millis = 0;       // 0 to 999
    long utc_offset = 0;  // seconds east of UTC in the local zone
};

// The local time now.
WallTime wall_time_now();

}  // namespace zek
