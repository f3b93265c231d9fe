/*
 * Sets and reads modification times in whole seconds; a local date is turned into such a count by
 * mktime and then takes the same path as a plain one.
 */
#include "file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace support {

void set_mtime(const std::string& path, std::int64_t seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void set_local_mtime(const std::string& path, int year, int month, int day, int hour, int minute,
                     int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value leaves it to mktime to decide whether daylight saving time applies on that
    // date.
    tm.tm_isdst = -1;
    set_mtime(path, std::mktime(&tm));
}

std::int64_t mtime_of(const std::string& path) {
    struct stat st {};
    // Unlike set_mtime, stat follows a symbolic link.
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace support
