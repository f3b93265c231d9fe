// Path, name and drive helpers shared by the commands. Paths are DOS paths:
// an optional drive (a letter and a colon), directories separated by
// backslashes, and a name. A forward slash separates as a backslash does,
// since no host name can hold one. None of these prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zek {

constexpr std::size_t PATH_WORK_SIZE = 256;  // a candidate joined from a PATH element and a name

// A backslash, or a forward slash read the same way.
bool is_path_separator(char c);

// 1 if the text is exactly two characters and the second is a colon (the
// first is not examined: "1:" counts).
int is_drive_spec(const char* text);
// 1 for "\" or for three characters whose second is ':' and third '\'.
int is_root_path(const char* text);

// Writes `directory`, a backslash unless the directory is empty, a root or a
// bare drive, and `name` into `dest` (room for size - 1 characters); `dest`
// may be the directory's own buffer. Returns dest, or null when the result
// does not fit, and then dest holds "" so that it names no file.
char* path_join(char* dest, std::size_t size, const char* directory, const char* name);

// The part after the last backslash, else after the last colon, else the
// whole path: a pointer into `path`.
const char* path_base_name(const char* path);
char* path_base_name(char* path);

// Looks for `name` as typed, then for its base name in each directory of the
// environment variable (elements separated by ';', empty ones skipped), every
// one of them, however long the variable is.
// Returns `directory` (room for size - 1 characters): "" when found as typed,
// else the directory where it was found; null when found nowhere.
char* find_on_path(const char* name, const char* variable, char* directory, std::size_t size);

// If `buffer` begins with a drive ("b:"), that drive's current directory
// follows it ("b:\SUB\DIR"), the letter kept as typed; otherwise the current
// drive's, without a drive ("\SUB\DIR", "\" at the root). `buffer` has room
// for size - 1 characters. Null when the drive is invalid or it does not fit.
char* drive_current_dir(char* buffer, std::size_t size);

// The current drive as a letter and a colon, such as "C:".
std::string current_drive();

// The size of the first entry that matches the name (0 when none matches).
std::uint64_t file_size(const char* name);

// The text after a leading '-' (possibly empty), or null when the text is
// null or does not begin with '-'.
const char* option_arg(const char* text);
char* option_arg(char* text);

// Removes every blank (32) in place; tabs and the rest stay. Returns text.
char* squeeze_blanks(char* text);

}  // namespace zek
