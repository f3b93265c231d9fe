// The escape keys of terminal mode: the stop key, then one key. One table
// of records gives each its action and its line in the list that the stop
// key then ? shows.
#pragma once

namespace zek {

// Shows the list of the escape keys, on the screen only.
void term_list_keys();

}  // namespace zek
