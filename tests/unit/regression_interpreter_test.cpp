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

struct LoopCase {
    const char* name;
    const char* line;
    bool balanced;  // every block closes, so the words after the loop run
};

const LoopCase loop_cases[] = {
    // Polls: rem (1), rem (2), end (3), the while after looping back (4)...
    // A key there once got lost (the end had already closed the block), and
    // the loop went on. The body prints nothing: a key that comes while output
    // runs is the output's pending key, not the loop's.
    {"key_at_the_while", "while rem; rem; rem; end; echo done", true},
    // Each pass leaves an if open and skipped, so the whole body is skipped
    // from the second pass on and every end goes back. A key once did nothing
    // while skipping, and nothing could stop the loop.
    {"body_skipped_for_ever", "while rem; if xyz; if rem; end; echo done", false},
};

// A key typed while a loop runs ends it, wherever in the iteration it comes.
TEST_F(RegressionInterpreterTest, KeyEndsLoopAtEveryPoll) {
    for (const auto& c : loop_cases) {
        for (int key_at = 1; key_at <= 8; ++key_at) {
            SCOPED_TRACE(std::string(c.name) + " key at read " + std::to_string(key_at));
            reset_all_state();
            fake.screen.reset();
            CountingKeyboard keys(key_at);
            install_keyboard(&keys);
            EXPECT_NO_THROW(run(c.line));
            install_keyboard(&fake.keyboard);
            if (c.balanced) {
                EXPECT_NE(out().find("done"), std::string::npos);
                EXPECT_EQ(flow_depth(), 0);
                EXPECT_EQ(skip_level(), 0);
            }
        }
    }
}

}  // namespace
}  // namespace zek
