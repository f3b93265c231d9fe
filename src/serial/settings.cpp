#include "serial/settings.h"

namespace zek {
namespace {
Settings current;  // the settings in force
}  // namespace

Settings& settings() {
    return current;
}

}  // namespace zek
