// The statement interpreter: statements joined with ';', quotes, and the flow
// keywords if/else/fi and while/break/end.
#pragma once

#include <cstdint>

#include "shell/commands.h"

namespace zek {

constexpr int STATEMENT_MAX = 255;    // characters of a statement
constexpr int COMMAND_WORD_MAX = 39;  // characters of a command word
constexpr int FLOW_DEPTH_MAX = 1000;  // if and while blocks open at once

// Runs one line of statements; a newline in `text` is overwritten and ends it.
// Returns the truth value of the last statement that ran, 1 when none ran.
int exec_line(char* text, const CommandEntry* table);

// The program-wide block counters.
std::uint16_t flow_depth();
std::uint16_t skip_level();
// No block open, nothing skipped: when the user changes (the other user's
// open blocks are gone), and for tests.
void flow_reset();

// The leading run of letters, digits and underscores of `text` into `word`
// (40 bytes). A run longer than 39 characters names nothing: `word` is empty.
void take_command_word(const char* text, char* word);

}  // namespace zek
