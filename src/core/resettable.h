// The list of every module's reset. Each module state joins it where the
// state is defined, so the tests' reset cannot forget a module.
#pragma once

namespace zek {

// One module's way back to its start values. A namespace-scope instance joins
// the list as the program starts: `const Resettable capture_resets{capture_reset};`
class Resettable {
  public:
    explicit Resettable(void (*reset)());
    Resettable(const Resettable&) = delete;
    Resettable& operator=(const Resettable&) = delete;

  private:
    friend void reset_all_state();
    void (*reset_)();   // puts the module's state back
    Resettable* next_;  // the module that joined before, or none
};

// Every module that joined, back at its start values (for tests).
void reset_all_state();

}  // namespace zek
