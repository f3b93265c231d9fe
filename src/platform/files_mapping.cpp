// The ZEK_DRIVES value taken apart, and the faults in it that must stop the
// program at start: a mapping that silently left a drive out, or mapped a
// letter twice, would run with less confinement than the user asked for.
#include <limits.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/control.h"
#include "platform/files.h"
#include "platform/files_resolve.h"

namespace zek {
namespace {

constexpr std::size_t QUOTED_MAX = 60;  // bytes of an entry shown in a message

// An entry as a message shows it: cut, with controls as '?', so that the
// value cannot act on the terminal.
std::string quoted(const std::string& entry) {
    std::string text = "\"";
    for (std::size_t i = 0; i < entry.size() && i < QUOTED_MAX; ++i) {
        unsigned char c = static_cast<unsigned char>(entry[i]);
        text += c >= CHAR_SPACE && c < CHAR_DEL ? static_cast<char>(c) : '?';
    }
    if (entry.size() > QUOTED_MAX) text += "...";
    return text + "\"";
}

// The fault of one entry, or "" when it is well formed; sets `out` then.
std::string entry_fault(const std::string& entry, DriveMapping& out) {
    if (entry.empty()) return "ZEK_DRIVES: an empty entry (a stray ';')";
    if (entry.size() < 2 || (entry[1] != '=' && entry[1] != ':'))
        return "ZEK_DRIVES: " + quoted(entry) + " is not LETTER=DIRECTORY";
    int d = std::toupper(static_cast<unsigned char>(entry[0])) - 'A';
    if (!std::isalpha(static_cast<unsigned char>(entry[0])) || d < 0 || d >= DRIVE_LETTERS)
        return "ZEK_DRIVES: " + quoted(entry) + ": drive letters are A to P";
    std::string dir = entry.substr(2);
    if (dir.empty()) return "ZEK_DRIVES: " + quoted(entry) + ": no directory given";
    if (dir[0] != '/')
        return "ZEK_DRIVES: " + quoted(entry) + ": the directory is not an absolute path";
    out.drive = d;
    out.directory = dir;
    return "";
}

// Why a directory cannot be a drive, or "" when it can.
std::string directory_fault(const DriveMapping& entry) {
    std::string why = host_directory_fault(entry.directory);
    if (why.empty()) return "";
    return "ZEK_DRIVES: " + std::string(1, static_cast<char>('A' + entry.drive)) + ": " +
           quoted(entry.directory) + ": " + why;
}

}  // namespace

std::string host_directory_fault(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return std::strerror(errno);
    struct stat st {};
    if (stat(buf, &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    return "";
}

std::vector<DriveMapping> parse_drive_mapping(const char* mapping, std::string& fault) {
    std::vector<DriveMapping> entries;
    fault.clear();
    std::string text = mapping;
    if (!text.empty() && text.back() == ';') text.pop_back();  // one ';' at the end is harmless
    bool seen[DRIVE_LETTERS] = {};
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find(';', i);
        if (j == std::string::npos) j = text.size();
        std::string entry = text.substr(i, j - i);
        i = j + 1;
        DriveMapping one;
        std::string why = entry_fault(entry, one);
        if (why.empty() && seen[one.drive])
            why = "ZEK_DRIVES: " + quoted(entry) + ": " +
                  std::string(1, static_cast<char>('A' + one.drive)) + ": is given twice";
        if (!why.empty()) {
            if (fault.empty()) fault = why;
            continue;
        }
        seen[one.drive] = true;
        entries.push_back(one);
    }
    return entries;
}

bool drives_mapping_valid(const char* mapping, std::string& fault) {
    fault.clear();
    if (!mapping || !*mapping) return true;
    std::vector<DriveMapping> entries = parse_drive_mapping(mapping, fault);
    for (std::size_t i = 0; i < entries.size() && fault.empty(); ++i)
        fault = directory_fault(entries[i]);
    return fault.empty();
}

}  // namespace zek
