// Set before any test runs: no callers file of the machine's user reaches a
// test, and no login record goes to the machine's log.
#include "test_environment.h"

#include <cstdlib>

namespace {

[[maybe_unused]] const bool callers_off = setenv("ZEK_CALLERS", zek::NO_CALLERS_FILE, 1) == 0;
[[maybe_unused]] const bool log_off = setenv("ZEK_AUTH_LOG", "/dev/null", 1) == 0;

}  // namespace
