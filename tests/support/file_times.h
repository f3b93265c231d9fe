// The modification times of the files a test makes: set to a moment, set to
// a local date and time, read back.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// Sets the modification (and access) time of `path` to `seconds` since 1970;
// a symbolic link itself, not what it names.
void set_mtime(const std::string& path, std::int64_t seconds);

// Sets the modification time of `path` to a local date and time.
void set_local_mtime(const std::string& path, int year, int month, int day, int hour, int minute,
                     int second);

// The modification time of `path` (seconds since 1970); -1 when there is none.
std::int64_t mtime_of(const std::string& path);

}  // namespace support
