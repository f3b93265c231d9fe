// What terminal mode does with the bytes it receives, beside the capture:
// the screen (the display filter, or the hex view), the time stamps of
// lines, the log, the watch for a receiver's request, and the hint that the
// far end sends colours.
#pragma once

#include <cstddef>

namespace zek {

// A run of terminal mode starts; `session` is term itself (not rxwait),
// where a hint may be given.
void term_received_begin(bool session);
// Received bytes, in the order they came.
void term_received(const unsigned char* bytes, std::size_t size);
// The run ends: what is held is shown.
void term_received_end();
// The display setting changed while terminal mode runs.
void term_received_redisplay();

}  // namespace zek
