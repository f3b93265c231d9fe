// Set before any test runs: no callers file of the machine's user reaches a
// test, and no login record goes to the machine's log.
#include "test_environment.h"

#include <cstdlib>

namespace {

// The configuration directory is one that is not there, so the default
// callers file is missing (a missing file named by ZEK_CALLERS refuses host mode).
[[maybe_unused]] const bool callers_off =
    unsetenv("ZEK_CALLERS") == 0 && setenv("XDG_CONFIG_HOME", zek::NO_CONFIG_DIR, 1) == 0;
[[maybe_unused]] const bool log_off = setenv("ZEK_AUTH_LOG", "/dev/null", 1) == 0;

}  // namespace
