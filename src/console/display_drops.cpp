#include "console/display_drops.h"

#include "core/resettable.h"

namespace zek {
namespace {

struct DropsState {
    unsigned long count = 0;  // sequences taken out since terminal mode last began
};
DropsState drops;
const Resettable drops_resets{[] { drops = DropsState{}; }};

}  // namespace

void display_drops_note(unsigned long count) {
    drops.count = count;
}

unsigned long display_drops() {
    return drops.count;
}

}  // namespace zek
