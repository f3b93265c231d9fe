// The command table: one constant table of records serves lookup, the
// permission rule and help.
#pragma once

#include <cstdint>

namespace zek {

using CommandHandler = int (*)(int argc, char** argv);

enum CommandFlags : std::uint16_t {
    CMD_LOCAL_ONLY = 1,   // refused to a remote user, unless option -p is set
    CMD_REMOTE_ONLY = 2,  // refused to the local user
    CMD_P_ALLOWS = 4,     // allowed to a remote user when option -p is set
    CMD_R_REFUSES = 8,    // refused to a remote user when -r is set, unless -p allows it
    CMD_DEFAULT = 16,     // the default entry
};

// A command's help text stands in its entry: its first line gives the forms
// (several separated by "; "), one or two more lines what it does and its
// result. `help NAME` shows it; a wrong use shows the form as its usage line.
struct CommandEntry {
    const char* name;  // lower case; null ends the table
    CommandHandler handler;
    std::uint16_t flags;
    const char* help = nullptr;  // forms, then what it does and its result
};

// The table, in lookup and help order, ended by an entry with a null name.
extern const CommandEntry command_table[];

}  // namespace zek
