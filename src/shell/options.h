// The command line: the option letters and long options, the line it names,
// its speed, --serve, and where the start-up script's words begin.
#pragma once

#include <cstdint>
#include <string>

namespace zek {

struct Options {
    bool opt_p = false;  // -p: a remote user may run local-only and p-allowed commands
    bool opt_r = false;  // -r: a remote user is refused local-only and r-refused commands
};

Options& options();

// How the program serves a call on its standard input and output (--serve).
enum class ServeMode {
    off,     // the line is ZEK_COM1's or the command line's; the keyboard is the user's
    telnet,  // --serve: the connection speaks telnet
    raw,     // --serve=raw: a plain byte stream (an SSH session, a pipe)
};

// What the words of the command line ask for.
struct CommandLine {
    Options letters;              // -p, -r
    std::string unknown_letters;  // old-style option letters not known, in order
    bool help = false;            // --help
    bool version = false;         // --version
    std::string line;             // the line named (LINE word, -l, --line); "" for none
    unsigned baud = 0;            // -b, --baud; 0 for none
    ServeMode serve = ServeMode::off;
    int script = 0;     // index of the start-up script's word, or argc
    std::string fault;  // why the command line cannot be used; "" when it can
};

// The one line of usage written with a fault (status 2).
constexpr const char* USAGE_LINE = "Usage: zek [OPTION]... [LINE] [SCRIPT [WORD]...]";

// Whether a word names a line (a character device, or a tcp:, listen: or
// pty: form); the platform answers it for the program, tests give their own.
using LineWordTest = bool (*)(const char* word);

// Reads argv (from word 1). Letters -d, -p, -r in any case, combined as in
// -pr; -l LINE and -b RATE take the rest of their word or the next one;
// --help, --version, --line LINE, --baud RATE (or --NAME=VALUE), --serve
// and --serve=raw; "--" ends the options. Then a word for which `names_line`
// is true is the line (unless -l gave one, or --serve), and the next word
// is the start-up script. Stops at the first fault; reads nothing from the
// system itself.
CommandLine parse_command_line(int argc, char** argv, LineWordTest names_line);

// The command line of this run, as main read it: its letters become options().
void use_command_line(const CommandLine& command_line);
const CommandLine& command_line();

// Writes "Unknown option -X" for each letter not known (after the banner;
// the start goes on, as it always has).
void report_unknown_options();

// The texts of --help and --version.
const char* help_text();
const char* version_text();

}  // namespace zek
