/*
 * Tracks depth for may_start, which itself counts nothing; enter and leave must pair, as depth
 * zero lifts the refusal.
 */
#include "shell/nesting.h"

namespace zek {

bool Nesting::may_start(const std::function<void()>& say_too_deep) {
    if (too_deep_) return false;
    if (depth_ < max_) return true;
    say_too_deep();
    too_deep_ = true;
    return false;
}

void Nesting::enter() {
    ++depth_;
}

void Nesting::leave() {
    if (--depth_ == 0) too_deep_ = false;
}

}  // namespace zek
