// The user's state files: plain text, one entry a line, written with the
// user's own permissions only.
#include "platform/state_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/private_file.h"

namespace zek {
namespace {

std::string state_directory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/zek";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/zek";
    return "";
}

// Writes the lines, each with its LF, to the file opened in `mode` (stdio
// rather than a stream, which would bring the locale machinery into the
// program). False when the file did not take them all.
bool write_lines(const std::string& path, const char* mode, const std::vector<std::string>& lines) {
    if (!make_private_parents(path)) return false;
    mode_t old_mask = umask(077);
    std::FILE* out = std::fopen(path.c_str(), mode);
    umask(old_mask);
    if (!out) return false;
    bool ok = true;
    for (const std::string& line : lines)
        ok = ok && std::fwrite(line.data(), 1, line.size(), out) == line.size() &&
             std::fputc('\n', out) != EOF;
    return std::fclose(out) == 0 && ok;
}

}  // namespace

std::string history_file_path() {
    const char* setting = std::getenv("ZEK_HISTORY");
    if (setting && std::string(setting) == "off") return "";
    if (setting && setting[0] == '/') return setting;
    std::string dir = state_directory();
    return dir.empty() ? "" : dir + "/history";
}

std::vector<std::string> state_file_lines(const std::string& path, std::size_t max_lines) {
    std::deque<std::string> last;
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return {};
    char* text = nullptr;
    std::size_t room = 0;
    for (ssize_t n; (n = ::getline(&text, &room, in)) > 0;) {
        std::size_t size = static_cast<std::size_t>(n);
        if (text[size - 1] == '\n') --size;
        last.emplace_back(text, size);
        if (last.size() > max_lines) last.pop_front();
    }
    std::free(text);
    std::fclose(in);
    return {last.begin(), last.end()};
}

bool state_file_append(const std::string& path, const std::string& line) {
    return write_lines(path, "a", {line});
}

// Many programs may share the file: the new text is written beside it and
// renamed into its place, so that no reader or appender meets it half-written.
bool state_file_rewrite(const std::string& path, const std::vector<std::string>& lines) {
    std::string fresh = path + ".new." + std::to_string(getpid());
    if (!write_lines(fresh, "w", lines)) {
        std::remove(fresh.c_str());
        return false;
    }
    if (std::rename(fresh.c_str(), path.c_str()) == 0) return true;
    std::remove(fresh.c_str());
    return false;
}

}  // namespace zek
