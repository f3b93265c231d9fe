// The hex display of terminal mode: every received byte as two hex digits
// and a blank, 16 to a line, then their printable characters (a dot for the
// others), as a hex dump shows a file. A line is stamped as it begins when
// the timestamps setting asks.
#pragma once

#include <cstddef>

namespace zek {

void hex_view_begin();
void hex_view_show(const unsigned char* bytes, std::size_t size);
// The run ends: a line begun is completed with its characters.
void hex_view_end();

}  // namespace zek
