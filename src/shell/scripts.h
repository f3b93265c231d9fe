// Script files: each line, with the script's arguments in its $0 to $9
// placeholders, runs as a line of statements.
#pragma once

namespace zek {

constexpr int SCRIPT_DEPTH_MAX = 16;  // scripts running inside one another
constexpr int SCRIPT_LINE_MAX = 255;  // characters of a line as read and as expanded

// Runs the script argv[0] with its arguments; the truth value of its last
// line, 0 when argc is 0, -1 when it is not found or has no line.
int run_script(int argc, char** argv);

// Runs the user's start-up file, when there is one (see user_startup_file).
void run_startup_file();

// The script command: runs the script named by its first argument.
int cmd_script(int argc, char** argv);

// A seam for the fuzz targets: what runs each line of a script once its
// arguments are in place; exec_line with the command table by default.
using ScriptLineRunner = int (*)(char* line);
void set_script_line_runner(ScriptLineRunner runner);

}  // namespace zek
