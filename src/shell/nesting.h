// The bound on texts that run one another: alias texts, scripts.
#pragma once

#include <functional>

namespace zek {

// Texts running one inside another, up to a bound. Meeting the bound is said
// once; after that nothing more starts until the outermost text has ended, so
// the rest of the texts still running finish without a new descent, and texts
// that run themselves twice per line cannot multiply.
class Nesting {
  public:
    explicit Nesting(int max) : max_(max) {}
    // Whether one more text may start. At the bound, `say_too_deep` runs
    // (the first time only, until the outermost text ends) and it may not.
    bool may_start(const std::function<void()>& say_too_deep);
    // Around the run of one text.
    void enter();
    void leave();

  private:
    int max_;                // texts that may run one inside another
    int depth_ = 0;          // texts running now
    bool too_deep_ = false;  // the bound was met; nothing starts until the outermost ends
};

}  // namespace zek
