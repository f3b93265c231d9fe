// Where the user's own settings for the program live on the host.
#pragma once

#include <string>

namespace zek {

// The start-up file: $XDG_CONFIG_HOME/zek/zekrc, else ~/.config/zek/zekrc
// ($HOME); empty when neither directory is known.
std::string user_startup_file();

}  // namespace zek
