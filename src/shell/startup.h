// Start-up and the main loop.
#pragma once

#include <string>

namespace zek {

// Runs the program: banner, options, capture buffer, start-up script, then the
// prompt for ever. `line_report` is written right after the banner.
[[noreturn]] void shell_main(int argc, char** argv, const std::string& line_report);

// One turn of the main loop: prompt, read a line, run it.
void shell_turn();

// The banner, the options and the capture buffer (steps before the script).
// Returns the index of the start-up script's word in argv, or argc.
int shell_start(int argc, char** argv, const std::string& line_report);

}  // namespace zek
