// Running host programs from DOS paths, and the environment as the program
// sees it (PATH written as DOS paths).
#pragma once

#include <cstddef>
#include <string>

namespace zek {

constexpr std::size_t ENV_VALUE_MAX = 255;  // characters of a variable's value kept

// Copies the variable's value into `buffer` (cut to size - 1 characters) and
// returns it, or null when it is not set. PATH reads as the host's PATH with
// each directory written as a DOS path on the drive that holds it, joined by
// ';' (directories on no drive are left out).
// This is what the user is shown, cut to whole elements of PATH.
char* env_value(const char* name, char* buffer, std::size_t size);
// The whole value, uncut: PATH in the same DOS form with every element, for
// the searches, which must find what the host's own search would. False when
// the variable is not set.
bool env_value_whole(const char* name, std::string& value);

// What became of a child program.
constexpr int RUN_NOT_STARTED = -1;  // it could not be started at all
constexpr int RUN_FAILED = 0;        // it ended with a status other than 0, or by a signal
constexpr int RUN_SUCCEEDED = 1;     // it ended with status 0

// Runs the program at the DOS path `program` with the words args[0..count-1]
// (given as words, never through a shell). A name ending in ".bat" runs with
// /bin/sh. The child gets the terminal in its normal mode, the current
// drive's directory as its own, and no descriptor of ours besides the three
// standard ones; raw mode comes back when it ends.
int run_program(const char* program, const char* const* args, int count);
// Runs the user's shell ($SHELL, else /bin/sh) in the same way.
int run_shell();

}  // namespace zek
