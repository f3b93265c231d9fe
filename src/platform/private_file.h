// Files that hold secrets of the user's (the callers file): read only when
// they belong to the user and no one else may read or write them, and
// written so that they never are.
#pragma once

#include <string>

namespace zek {

enum class PrivateFile {
    missing,     // there is no such file
    loose,       // it exists but is not the user's alone (owner or mode); not read
    unreadable,  // it could not be opened or read, or is too large
    read,        // its text is in `text`
};

constexpr std::size_t PRIVATE_FILE_MAX = 1 << 20;  // bytes of a private file read at most

// Reads the file at the host path `path`. A link is not followed. `why` gets
// the reason when the result is not `read` or `missing`.
PrivateFile read_private_file(const std::string& path, std::string& text, std::string& why);

// Makes the directories above the file `path` that are missing, for the
// user alone (mode 0700). False when the file's directory is not there
// afterwards.
bool make_private_parents(const std::string& path);

// Appends `line` (with its LF) to the file, creating it with mode 0600 and
// its directory with mode 0700 when missing. False with `why` set when the
// file cannot be written or is not the user's alone.
bool append_private_file(const std::string& path, const std::string& line, std::string& why);

}  // namespace zek
