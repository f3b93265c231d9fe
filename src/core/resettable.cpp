#include "core/resettable.h"

namespace zek {
namespace {

// Constant-initialised, so it is ready before any module's instance joins.
Resettable* joined = nullptr;  // the module that joined last; the list runs back from it

}  // namespace

Resettable::Resettable(void (*reset)()) : reset_(reset), next_(joined) {
    joined = this;
}

void reset_all_state() {
    for (Resettable* r = joined; r; r = r->next_) r->reset_();
}

}  // namespace zek
