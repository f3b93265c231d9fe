// The orderly end of the program.
#pragma once

namespace zek {

// Offers to save an open capture file and closes it; with hang_up, drops DTR
// and RTS. Ends the program with the exit status (0 for a normal end).
[[noreturn]] void leave_program(int hang_up, int status = 0);

// The keyboard's input has ended (a pipe or file ran out): ends the program as
// bye does, but the capture is saved without a question; a question asked on
// the way out ends it at once, the capture saved as well.
[[noreturn]] void end_of_input();

}  // namespace zek
