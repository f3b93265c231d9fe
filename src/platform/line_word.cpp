/*
 * Tells a line's name from other words by its prefix, or by asking the file system whether its
 * path is a character device.
 */
#include "platform/line_word.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace zek {
namespace {

bool is_character_device(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

bool names_line(const char* word) {
    for (const char* prefix : {"tcp:", "listen:", "pty:"}) {
        if (std::strncmp(word, prefix, std::strlen(prefix)) == 0) return true;
    }
    std::string path = word;
    if (is_character_device(path)) return true;
    std::size_t slash = path.rfind('/');
    // In "/dev/ttyS0@9600,8N1" the search starts at the slash at 4 and stops at 10, leaving
    // "/dev/ttyS0".
    std::size_t end = path.find_first_of("@,", slash == std::string::npos ? 0 : slash);
    return end != std::string::npos && is_character_device(path.substr(0, end));
}

}  // namespace zek
