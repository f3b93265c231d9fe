// How terminal mode shows what it receives and, with local echo, what it
// sends: the display setting's filter, the received-CR setting, and the
// terminal put back when terminal mode ends.
#pragma once

#include <cstddef>

namespace zek {

// A run of terminal mode starts: the display setting in force is used.
void term_display_begin();
// The user's terminal changed its size: the far end and the display learn
// the new one. Called on every turn of terminal mode; cheap when nothing changed.
void term_display_follow_size();
// One received byte to the screen.
void term_show(int byte);
// Received bytes to the screen, as term_show of each would show them: runs of
// printable characters go out in one piece.
void term_show_run(const unsigned char* bytes, std::size_t size);
// One key sent to the line, shown on the screen (Enter as a new line).
void term_echo(int key);
// The run ends: anything held is shown in caret form and, in pass-through,
// the modes the far end switched on are switched off.
void term_display_end();

}  // namespace zek
