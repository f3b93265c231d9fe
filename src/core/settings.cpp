#include "core/settings.h"

#include "core/resettable.h"

namespace zek {
namespace {
Settings current;  // the settings in force
const Resettable settings_resets{[] { current = Settings{}; }};
}  // namespace

Settings& settings() {
    return current;
}

}  // namespace zek
