// The lines each user entered at the prompt, newest last, for the editor's Up
// and Down keys. The local user's and the caller's are apart: a caller never
// sees the host's lines, and a caller's lines are never written to a file.
#pragma once

#include <cstddef>
#include <string>

#include "console/typeahead.h"

namespace zek {

constexpr std::size_t HISTORY_MAX = 100;  // lines kept per user

// Adds a line: not an empty one, nor the newest line again. `keep` writes a
// local line to the history file as well.
void history_add(KeyChannel user, const char* line, bool keep);
std::size_t history_size(KeyChannel user);
// The line `back` steps before the newest (1 is the newest).
const std::string& history_line(KeyChannel user, std::size_t back);
// A caller's lines are forgotten when a caller comes and when one goes.
void history_clear(KeyChannel user);

// The local lines are read from and kept in this file ("" for none).
void history_use_file(const std::string& path);

}  // namespace zek
