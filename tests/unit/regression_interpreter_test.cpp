// Faults the fuzzing of exec_line found in the statement interpreter, kept so
// they stay fixed.
#include <gtest/gtest.h>

#include "fixture.h"
#include "shell/interpreter.h"

namespace zek {
namespace {

// A keyboard on which one key is typed just before read number `key_at`
// (counting from 1). A loop that runs far longer than the line can need is
// stopped, so a fault shows as a failure rather than a hang.
class CountingKeyboard : public Keyboard {
  public:
    explicit CountingKeyboard(int key_at) : key_at_(key_at) {}
    int read_key() override {
        if (++reads > 200) throw FakeStuck{};
        return reads == key_at_ ? 'x' : KEY_NONE;
    }
    int reads = 0;

  private:
    int key_at_;
};

class RegressionInterpreterTest : public ZekTest {};

// A key typed while a loop runs ends it, wherever in the iteration it comes.
// It once got lost when it came at the while statement after the loop went
// back (the end had already closed the block): the loop then ran for ever.
TEST_F(RegressionInterpreterTest, KeyEndsLoopAtEveryPoll) {
    // Polls: rem (1), rem (2), end (3), while after looping back (4), rem (5)...
    // The body prints nothing: a key that comes while output runs is the
    // output's pending key, not the loop's.
    for (int key_at = 1; key_at <= 7; ++key_at) {
        SCOPED_TRACE(key_at);
        reset_program_state();
        fake.screen.reset();
        CountingKeyboard keys(key_at);
        install_keyboard(&keys);
        EXPECT_NO_THROW(run("while rem; rem; rem; end; echo done"));
        install_keyboard(&fake.keyboard);
        EXPECT_NE(out().find("done"), std::string::npos);
        EXPECT_EQ(flow_depth(), 0);
        EXPECT_EQ(skip_level(), 0);
    }
}

}  // namespace
}  // namespace zek
