// Attribute packets: the file's length and modification time from the
// sender, each as TAG, LENGTH, VALUE, and the receiver's answer to them.
#pragma once

#include <cstdint>
#include <string>

namespace zek {

struct KAttributes {
    bool has_length = false;
    std::uint64_t length = 0;  // bytes (the exact length, or the length in K when only that came)
    bool exact = false;        // `length` is the exact length
    bool has_mtime = false;
    std::int64_t mtime = 0;  // seconds since 1970
};

// The attributes of a file we send: exact length, length in K, the date
// (local time, as "yyyymmdd hh:mm:ss"), binary type.
std::string kermit_attributes_encode(std::uint64_t length, std::int64_t mtime);
// What an attribute packet's data says; unknown tags are passed over.
KAttributes kermit_attributes_parse(const std::string& data);

}  // namespace zek
