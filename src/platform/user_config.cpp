// The configuration directory by the XDG rule: $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config.
#include "platform/user_config.h"

#include <cstdlib>

namespace zek {

namespace {

std::string config_file(const char* name) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zek/" + name;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/zek/" + name;
    return "";
}

}  // namespace

std::string user_startup_file() {
    return config_file("zekrc");
}

bool callers_file_named() {
    const char* named = std::getenv("ZEK_CALLERS");
    return named && *named;
}

std::string user_callers_file() {
    const char* named = std::getenv("ZEK_CALLERS");
    if (named && *named) return named;
    return config_file("callers");
}

}  // namespace zek
