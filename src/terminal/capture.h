// The capture buffer and its file.
#pragma once

#include <cstddef>

namespace zek {

// Allocates the capture buffer once; 1 on success, 0 when no memory.
int cap_alloc(std::size_t size);
bool cap_file_is_open();
// Offers to save a non-empty buffer, closes the file, switches capture off.
void cap_close();

}  // namespace zek
