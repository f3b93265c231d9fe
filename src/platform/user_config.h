// Where the user's own settings for the program live on the host.
#pragma once

#include <string>

namespace zek {

// The start-up file: $XDG_CONFIG_HOME/zek/zekrc, else ~/.config/zek/zekrc
// ($HOME); empty when neither directory is known.
std::string user_startup_file();
// The callers file of host mode: $ZEK_CALLERS when set and not empty, else
// $XDG_CONFIG_HOME/zek/callers or ~/.config/zek/callers; empty when none is known.
std::string user_callers_file();
// Whether the callers file is the one $ZEK_CALLERS names: then it must be
// there (a missing one is no reason to serve without logins).
bool callers_file_named();

}  // namespace zek
