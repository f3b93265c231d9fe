/*
 * Reads the real-time clock once and splits it into local calendar fields, so milliseconds and
 * seconds belong to one instant.
 */
#include "platform/wall_time.h"

#include <time.h>

namespace zek {

WallTime wall_time_now() {
    WallTime w;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    // When the conversion fails, the caller gets the defaults, 1970-01-01 00:00:00.
    if (!localtime_r(&ts.tv_sec, &local)) return w;
    w.year = local.tm_year + 1900;
    w.month = local.tm_mon + 1;
    w.day = local.tm_mday;
    w.hour = local.tm_hour;
    w.minute = local.tm_min;
    w.second = local.tm_sec;
    w.millis = static_cast<int>(ts.tv_nsec / 1000000);
    w.utc_offset = local.tm_gmtoff;
    return w;
}

}  // namespace zek
