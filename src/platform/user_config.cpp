// The configuration directory by the XDG rule: $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config.
#include "platform/user_config.h"

#include <cstdlib>

namespace zek {

std::string user_startup_file() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zek/zekrc";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/zek/zekrc";
    return "";
}

}  // namespace zek
