// The results every handler and wait uses.
#pragma once

namespace zek {

constexpr int RESULT_TRUE = 1;      // success, or true for if and while
constexpr int RESULT_FALSE = 0;     // failure or false, after the handler's own message
constexpr int RESULT_INVALID = -1;  // invalid use, or nothing found
constexpr int RESULT_TIMEOUT = -2;  // a wait ran out

}  // namespace zek
