// The path, name and text helpers: plain functions on NUL-terminated texts,
// every write bounded by the buffer the caller gives.
#include "files/paths.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/programs.h"

namespace zek {
namespace {

// Copies `text` into dest (room for size - 1); false, with dest "", when it does not fit.
bool copy_bounded(char* dest, std::size_t size, const char* text) {
    std::size_t n = std::strlen(text);
    // A text of exactly size characters is refused too, since its closing NUL needs a place.
    if (n >= size) {
        if (size > 0) dest[0] = '\0';
        return false;
    }
    std::memmove(dest, text, n + 1);
    return true;
}

}  // namespace

bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

int is_drive_spec(const char* text) {
    return text && text[0] && text[1] == ':' && !text[2];
}

int is_root_path(const char* text) {
    if (!text) return 0;
    // Each test reads a character only after the one before it proved not to be the NUL, so short
    // and empty texts are never read past their end.
    if (is_path_separator(text[0]) && !text[1]) return 1;
    return text[0] && text[1] == ':' && is_path_separator(text[2]) && !text[3];
}

char* path_join(char* dest, std::size_t size, const char* directory, const char* name) {
    // The result is built apart from dest, which is what lets dest be the directory's own buffer.
    std::string joined = directory;
    // "SUB" and "X" give "SUB\X", but "C:" and "X" give "C:X": a backslash there would turn the
    // drive's current directory into its root.
    if (!joined.empty() && !is_root_path(directory) && !is_drive_spec(directory)) joined += '\\';
    joined += name;
    return copy_bounded(dest, size, joined.c_str()) ? dest : nullptr;
}

const char* path_base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (is_path_separator(*p)) base = p + 1;
    }
    if (base != path) return base;
    // The colon counts only when there is no separator: "b:x.txt" gives "x.txt". A path that ends
    // in a separator gives "".
    const char* colon = std::strrchr(path, ':');
    return colon ? colon + 1 : path;
}

char* path_base_name(char* path) {
    return const_cast<char*>(path_base_name(static_cast<const char*>(path)));
}

char* find_on_path(const char* name, const char* variable, char* directory, std::size_t size) {
    if (size == 0) return nullptr;
    // The empty text is already the answer for a name found as typed, so callers must tell "" from
    // null.
    directory[0] = '\0';
    if (file_exists(name)) return directory;
    // Any directory typed with the name is dropped for the search: "SUB\X.EXE" is looked for as
    // "X.EXE" in each element.
    const char* base = path_base_name(name);
    std::string value;
    if (!env_value_whole(variable, value)) return nullptr;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = value.find(';', start);
        // With no further ';' the length is npos, which takes the rest of the value as the last
        // element.
        std::string element = value.substr(start, end == std::string::npos ? end : end - start);
        char work[PATH_WORK_SIZE];
        if (!element.empty() && path_join(work, sizeof work, element.c_str(), base) &&
            file_exists(work)) {
            // The first match decides: if its directory does not fit the caller's buffer, the
            // search ends with null and later elements are not tried.
            return copy_bounded(directory, size, element.c_str()) ? directory : nullptr;
        }
        if (end == std::string::npos) return nullptr;
        start = end + 1;
    }
}

char* drive_current_dir(char* buffer, std::size_t size) {
    if (size < 2) return nullptr;
    int drive = drive_current();
    // Characters of the caller's text that stay in front: 2 for a typed drive, else 0. The
    // backslash goes right behind them and the directory after that.
    std::size_t kept = 0;
    if (buffer[0] && buffer[1] == ':') {
        drive = std::toupper(static_cast<unsigned char>(buffer[0])) - 'A';
        kept = 2;
    }
    // There must be room for the backslash and at least the closing NUL, so a typed drive needs 4
    // bytes.
    if (kept + 1 >= size) return nullptr;
    buffer[kept] = '\\';
    if (!drive_directory(drive, buffer + kept + 1, size - kept - 1)) {
        // On failure the buffer is cut back to what was kept, the bare drive or "".
        buffer[kept] = '\0';
        return nullptr;
    }
    return buffer;
}

std::string current_drive() {
    return {static_cast<char>('A' + drive_current()), ':'};
}

std::uint64_t file_size(const char* name) {
    DirSearch search;
    DosEntry entry;
    // The attribute mask has all its bits set, so the search is not narrowed to plain files. A
    // result of 0 can mean an empty file as well as no match.
    if (!find_first(search, name, 0xFF, entry)) return 0;
    return entry.size;
}

const char* option_arg(const char* text) {
    // A lone "-" gives "", not null, so callers still take it as an option word, one without
    // letters.
    return text && text[0] == '-' ? text + 1 : nullptr;
}

char* option_arg(char* text) {
    return text && text[0] == '-' ? text + 1 : nullptr;
}

char* squeeze_blanks(char* text) {
    char* to = text;
    for (const char* from = text; *from; ++from) {
        // The write position never passes the read position, so no character is overwritten before
        // it has been read.
        if (*from != ' ') *to++ = *from;
    }
    *to = '\0';
    return text;
}

}  // namespace zek
