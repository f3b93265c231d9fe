#include "shell/aliases.h"

#include "shell/results.h"

namespace zek {

int expand_alias(int, char**) { return RESULT_INVALID; }

}  // namespace zek
