// What every unit test runs with, whatever the machine's user has set up.
#pragma once

namespace zek {

// The configuration directory during the tests: one that is not there, so
// that there is no callers file and remote serves its caller at once unless
// a test writes a file and names it.
constexpr const char* NO_CONFIG_DIR = "/nonexistent/zek-unit-tests";

}  // namespace zek
