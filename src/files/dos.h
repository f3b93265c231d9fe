// The dos command: a host program found along the PATH, or the user's shell.
#pragma once

#include <cstddef>

namespace zek {

constexpr std::size_t PROGRAM_PATH_SIZE = 260;  // the path of the program to run

// dos: runs the user's shell, or the named program with the other words as
// its arguments; 1 when the program ended with status 0.
int cmd_dos(int argc, char** argv);

// Where `name` is found: as written when it has a directory part (a drive
// or a backslash), else in the directories of PATH in order, never in the
// current directory; no suffix is added. Fills `path` (room for size - 1
// characters) and returns it, or null.
char* find_program(const char* name, char* path, std::size_t size);

}  // namespace zek
