#include "core/wait_match.h"

#include "core/resettable.h"

namespace zek {
namespace {
int last_match = 0;  // the number of the text the last rxwait found; 0 none
const Resettable wait_match_resets{[] { last_match = 0; }};
}  // namespace

void set_last_wait_match(int number) {
    last_match = number;
}

int last_wait_match() {
    return last_match;
}

}  // namespace zek
