// Script files.
#pragma once

namespace zek {

// Runs the script argv[0] with its arguments; the truth value of its last
// line, 0 when argc is 0, -1 when it is not found or has no line.
int run_script(int argc, char** argv);

}  // namespace zek
