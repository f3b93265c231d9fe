#include "files/paths.h"

namespace zek {

const char* current_drive() { return "C:"; }

}  // namespace zek
