// The user's state files: plain text, one entry a line, written with the
// user's own permissions only.
#include "platform/state_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

namespace zek {
namespace {

std::string state_directory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/zek";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/zek";
    return "";
}

bool make_directory_for(const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    mode_t old_mask = umask(077);
    std::filesystem::create_directories(dir, ec);
    umask(old_mask);
    return std::filesystem::is_directory(dir, ec);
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
    std::ifstream in(path, std::ios::binary);
    std::deque<std::string> last;
    for (std::string line; std::getline(in, line);) {
        last.push_back(line);
        if (last.size() > max_lines) last.pop_front();
    }
    return {last.begin(), last.end()};
}

bool state_file_append(const std::string& path, const std::string& line) {
    if (!make_directory_for(path)) return false;
    mode_t old_mask = umask(077);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    umask(old_mask);
    out << line << '\n';
    return static_cast<bool>(out.flush());
}

bool state_file_rewrite(const std::string& path, const std::vector<std::string>& lines) {
    if (!make_directory_for(path)) return false;
    mode_t old_mask = umask(077);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    umask(old_mask);
    for (const std::string& line : lines) out << line << '\n';
    return static_cast<bool>(out.flush());
}

}  // namespace zek
