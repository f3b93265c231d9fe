// The time stamps of received lines in terminal mode, as the timestamps
// setting asks: the local time, the time since the line before, or ISO 8601.
#pragma once

#include <cstddef>

namespace zek {

constexpr std::size_t STAMP_SIZE = 48;  // room for the longest stamp and its zero

// A run of terminal mode starts: the first line's delta is +0.000.
void timestamps_begin();
// The stamp of a line that begins now, blank after it, or "" with the setting off.
void stamp_now(char* out, std::size_t size);

}  // namespace zek
