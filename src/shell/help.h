// help and the usage lines: both read the help text in each command's entry.
#pragma once

#include "shell/commands.h"

namespace zek {

// help [NAME]: the commands the user may run, wrapped to the screen's width
// (80 for a caller); with a name, that command's forms and what it does.
int cmd_help(int argc, char** argv);

// After "Invalid command" for a known command: "usage: " and its form (the
// one for the subcommand word typed, when the command has several).
void show_usage(const CommandEntry* entry, int argc, char** argv);

}  // namespace zek
