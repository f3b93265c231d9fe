// Running one statement: lookup, the permission rule, word splitting, aliases,
// and the handler or the default handler.
#pragma once

#include "shell/commands.h"

namespace zek {

constexpr int MAX_WORDS = 30;  // the command word and at most 29 arguments

int run_command(char* statement, char* command_word, const CommandEntry* table);
const CommandEntry* find_command(const char* word, const CommandEntry* table);
int may_run(const CommandEntry* entry);
// Fills argv[1] on from `text` (writing terminators into it) and the null entry.
void split_words(char** argv, int& argc, char* text);

// A seam for the fuzz targets: called with every statement run_command is
// given, before anything else; none by default.
using StatementWatch = void (*)(const char* statement, const char* command_word);
void set_statement_watch(StatementWatch watch);

}  // namespace zek
