// The option letters of the command line.
#pragma once

#include <cstdint>

namespace zek {

struct Options {
    bool opt_p = false;  // -p: a remote user may run local-only and p-allowed commands
    bool opt_r = false;  // -r: a remote user is refused local-only and r-refused commands
};

Options& options();

// Reads the leading option words of argv (from word 1); returns the index of
// the first word that is not an option (the start-up script), or argc.
int read_options(int argc, char** argv);

// The text that a leading --help or --version asks for, or null. Only those
// two whole words, among the option words before the start-up script, are
// taken this way; every other word keeps the option-letter rule.
const char* information_request(int argc, char** argv);

}  // namespace zek
