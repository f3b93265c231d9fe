// What every unit test runs with, whatever the machine's user has set up.
#pragma once

namespace zek {

// The callers file of host mode during the tests: none, so that remote
// serves its caller at once unless a test writes a file and names it.
constexpr const char* NO_CALLERS_FILE = "/nonexistent/zek-unit-tests/callers";

}  // namespace zek
