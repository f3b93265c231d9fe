// Names from the file system or the user, made harmless to show: a name
// with control characters must not act on the terminal that shows it.
#pragma once

#include <cstddef>

namespace zek {

// Room for a printable host name: 255 bytes of name and a prefix.
constexpr std::size_t PRINTABLE_NAME_SIZE = 330;

// Copies `name` into `buffer` (room for size - 1 characters; a longer name is
// cut) with every control character, every byte that is not part of proper
// UTF-8, and every UTF-8 control (U+0080 to U+009F) read as '?'.
const char* printable_name(const char* name, char* buffer, std::size_t size);

}  // namespace zek
