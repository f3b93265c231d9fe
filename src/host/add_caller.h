// zek --add-caller: a new line in the callers file, asked for on the terminal.
#pragma once

namespace zek {

// zek --add-caller NAME [RIGHTS [ROOT]]: asks what is not given and the
// password twice, and appends the caller's line. Returns the exit status.
int add_caller_main(int argc, char** argv);

}  // namespace zek
