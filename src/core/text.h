// Text routines shared by commands: placeholders, argument text, escapes.
#pragma once

#include <cstddef>

namespace zek {

// Copies `source` into `dest` (room for size - 1 characters), putting word d
// of argv in place of $d; \$d stays $d. Text past the room is cut.
void insert_arguments(char* dest, std::size_t size, const char* source, int argc, char** argv);

// Makes argv[1] read as the whole argument text, to the end of the last word.
void join_words(int argc, char** argv);

// Copies `source` (may be null) into `dest` (room for size - 1 characters)
// resolving backslash escapes and dropping unescaped double quotes.
char* expand_escapes(char* dest, std::size_t size, const char* source);

}  // namespace zek
