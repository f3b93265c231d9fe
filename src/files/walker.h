// The file-set walker: turns a pattern, or command arguments that are
// patterns, directories or drives, into the sorted list of the files found,
// and calls a per-file action for each. The whole list of a pattern is
// gathered before the first action runs, so an action may erase, open, list
// or send files without disturbing the search. One walk at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zek {

// Walk flags, combined with |.
constexpr int WALK_BY_DATE = 0x01;    // sort by date and time (implies WALK_INFO)
constexpr int WALK_REVERSE = 0x02;    // reverse the order
constexpr int WALK_INFO = 0x10;       // keep each file's FileInfo and hand it to the action
constexpr int WALK_FULL_PATH = 0x20;  // the action gets the pattern's directory prefix + name
constexpr int WALK_DEFAULTS = 0x40;   // argument form: none means "*.*", a directory all its files

constexpr int WALK_ALL_ENTRIES = 0xFF;  // search mask: hidden, system files and directories too

constexpr std::size_t WALK_AREA_SIZE = 5000;   // bytes of the names area of one walk
constexpr std::size_t WALK_AREA_LIMIT = 4900;  // gathering stops once this much is used
constexpr int WALK_MAX_FILES = 300;            // entries of one pattern
constexpr std::size_t WALK_ARG_SIZE = 64;      // an argument or pattern, with its terminator
// The name handed to an action: a directory prefix (shorter than a pattern)
// and a host name of up to 255 bytes.
constexpr std::size_t WALK_NAME_SIZE = WALK_ARG_SIZE + 256;

// One file as the directory search reports it.
struct FileInfo {
    std::uint8_t attribute = 0;  // 0x01 R, 0x02 H, 0x04 S, 0x08 V, 0x10 D, 0x20 A
    std::uint16_t time = 0;      // DOS packed: hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t date = 0;      // DOS packed: (year - 1980) << 9 | month << 5 | day
    std::uint64_t size = 0;      // bytes
};

// The per-file action. `name` is valid only during the call (the action may
// change it in place); `info` is null unless WALK_INFO is set. 0 stops the
// walk; any other result lets it go on. A command's action may carry the
// state of its run (a lambda over a local struct).
using FileAction = std::function<int(char* name, const FileInfo* info)>;

// Walks one pattern: -1 when it matched nothing, the names area was not
// available, the pattern was too long, or a gathering limit was reached
// (each with its message on standard error; at a limit the files gathered
// have been acted on first); 0 when an action returned 0; otherwise what the
// last action returned.
int walk_files(const FileAction& action, const char* pattern, int attributes, int flags);

// The arguments of type and erase (argv without the command word): none
// means "*.*", a directory means all its files; ordinary files only, names
// with their prefix. Goes on to the next argument only while a walk returned
// exactly 1; returns the last walk's result.
int walk_args(const FileAction& action, int argc, char** argv);

// The general argument form: with WALK_DEFAULTS as walk_args does; without
// it each argument is a pattern as given, and no argument walks nothing and
// returns -1 without a word.
int walk_args_flags(const FileAction& action, int argc, char** argv, int attributes, int flags);

// 1 if the path is a bare drive ("b:") or names a directory; the current
// drive and directories are left as they were.
int is_directory(const char* path);

// The directory prefix of a pattern: up to its last backslash (or slash),
// else its last colon; its length.
std::size_t walk_prefix_length(const char* pattern);

}  // namespace zek
