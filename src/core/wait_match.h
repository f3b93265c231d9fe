// Which text the last rxwait for several texts found: its number (1 for the
// first), or 0 when none was found. Set by rxwait, read by `test -w`, so a
// script can branch on any of the texts, not only the first.
#pragma once

namespace zek {

void set_last_wait_match(int number);
int last_wait_match();

}  // namespace zek
