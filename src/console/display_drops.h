// How many sequences the ansi display of terminal mode took out (never
// showing them) in its last run, so that `set` can tell the user.
#pragma once

namespace zek {

void display_drops_note(unsigned long count);
unsigned long display_drops();

}  // namespace zek
