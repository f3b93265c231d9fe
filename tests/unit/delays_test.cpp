// Delays and the timed key wait take their real durations on the fake clock.
#include "console/delays.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "fixture.h"

namespace zek {
namespace {

// Measures waits as the difference between two readings of the fake clock, in microseconds, so the
// expected times are exact. The sleep command goes through run_and_result, while delay,
// sleep_tenths and kbd_timedkey are called directly. The waits depend on settings().pause, so a
// test sets it before the call it should affect.
class DelaysTest : public ZekTest {};

struct SleepCase {
    const char* name;
    const char* line;
    int result;
    Micros waited;
    const char* err;
};

TEST_F(DelaysTest, SleepCommand) {
    const SleepCase cases[] = {
        {"ten_tenths", "sleep 10", 1, 1000000, ""},
        {"zero", "sleep 0", 1, 0, ""},
        {"word_is_zero", "sleep abc", 1, 0, ""},
        {"no_argument", "sleep", 0, 0, ""},
        {"two_arguments", "sleep 1 2", 0, 0, ""},
        {"negative_refused", "sleep -5", -1, 0, "Invalid command\r\nusage: sleep N\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        Micros start = fake.clock.now();
        char line[64];
        std::snprintf(line, sizeof line, "%s", c.line);
        char word[] = "sleep";
        EXPECT_EQ(run_and_result(line, word), c.result);
        EXPECT_EQ(fake.clock.now() - start, c.waited);
        EXPECT_EQ(err(), c.err);
    }
}

TEST_F(DelaysTest, PauseScalesEveryDelay) {
    settings().pause = 2300;
    Micros start = fake.clock.now();
    delay(100);
    // Waits scale by pause / 1150: 100 units of 10 ms are 1000000, and 2300 / 1150 doubles that.
    EXPECT_EQ(fake.clock.now() - start, 2000000);
    settings().pause = 10;
    start = fake.clock.now();
    sleep_tenths(100);  // 1000 units of 10 ms, 115 times shorter
    // Multiplying before dividing keeps the precision: 100000000 / 1150 truncates to 86956.
    EXPECT_EQ(fake.clock.now() - start, 1000LL * 10000 * 10 / 1150);
}

TEST_F(DelaysTest, TimedKey) {
    EXPECT_EQ(kbd_timedkey(0), KEY_TIMEOUT);
    fake.keyboard.type("k", 500000);
    EXPECT_EQ(kbd_timedkey(1), 'k');
    // The wait ends when the key arrives, half a second in, not at the full second.
    EXPECT_EQ(fake.clock.now(), 500000);
    Micros start = fake.clock.now();
    EXPECT_EQ(kbd_timedkey(2), KEY_TIMEOUT);
    EXPECT_EQ(fake.clock.now() - start, 2000000);
    settings().pause = 15;  // below 20: no poll at all
    fake.keyboard.type("z");
    EXPECT_EQ(kbd_timedkey(5), KEY_TIMEOUT);
    EXPECT_EQ(fake.keyboard.pending(), 1u);
}

}  // namespace
}  // namespace zek
