// listen against the fake line in virtual time: rings too short to count, a
// ring and its carrier, a ring without one, and keys that end the wait.
#include "serial/listen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/output.h"
#include "fixture.h"
#include "serial/driver.h"
#include "serial/modem_commands.h"

namespace zek {
namespace {

constexpr Micros MS = 1000;
constexpr unsigned IDLE = LINE_CTS | LINE_DSR;
constexpr unsigned RING = IDLE | LINE_RI;
constexpr unsigned CALL = IDLE | LINE_DCD;

// At the default pause: a ring watch of 62500 tests lasts 1 s, the ring
// confirmation of 100 delay units 1 s, the carrier watch about 1 s and the
// DTR rest 300 ms.
class ListenTest : public ZekTest {
  protected:
    int listen() {
        char word[] = "listen";
        char* argv[] = {word, nullptr};
        return cmd_listen(1, argv);
    }
    static std::string cycles(int n) {
        std::string shown;
        char buf[40];
        for (int i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "\rWaiting for call - %6d", i);
            shown += buf;
        }
        return shown;
    }
    using Events = std::vector<std::string>;
};

TEST_F(ListenTest, KeyBeforeListenAbortsWithoutTouchingDtr) {
    fake.keyboard.type("x");
    EXPECT_EQ(listen(), 0);
    EXPECT_EQ(err(), "\rWaiting for call -      0  Aborted\a\r\n");
    EXPECT_TRUE(fake.line.events.empty());
    EXPECT_EQ(mdm_dtr_state(), 0);
    EXPECT_EQ(fake.keyboard.pending(), 0u);  // the key was taken
}

TEST_F(ListenTest, QuietCyclesCountUpWithDtrRestBetween) {
    // Cycles start at 0, 1.3 s and 2.6 s; the key at 2.5 s is seen at the third.
    fake.keyboard.type("q", 2500 * MS);
    EXPECT_EQ(listen(), 0);
    EXPECT_EQ(err(), cycles(3) + "  Aborted\a\r\n");
    EXPECT_EQ(fake.line.events, (Events{"DTR on", "DTR off", "DTR on", "DTR off"}));
    EXPECT_NEAR(fake.clock.now(), 2600 * MS, 1 * MS);
    EXPECT_LT(fake.clock.waits, 20);  // it slept through each cycle
}

TEST_F(ListenTest, RingShorterThanItsConfirmationIsIgnored) {
    // RI from 0.2 s to 0.5 s: off again when tested at 1.2 s. The confirmation
    // stands for one test, so the cycle runs to about 2 s, the rest to 2.3 s.
    fake.line.set_status(RING, 200 * MS);
    fake.line.set_status(IDLE, 500 * MS);
    fake.line.set_status(CALL, 1500 * MS);  // a carrier without a ring answers nothing
    fake.keyboard.type("q", 2100 * MS);
    EXPECT_EQ(listen(), 0);
    EXPECT_EQ(err(), cycles(2) + "  Aborted\a\r\n");
    EXPECT_NEAR(fake.clock.now(), 2300 * MS, 1 * MS);
    EXPECT_EQ(mdm_dtr_state(), 0);
}

TEST_F(ListenTest, RingThenCarrierIsAnswered) {
    // A ring of 2.4 s is waited out to its end; the carrier comes 0.3 s after.
    fake.line.set_status(RING, 100 * MS);
    fake.line.set_status(IDLE, 2500 * MS);
    fake.line.set_status(CALL, 2800 * MS);
    fake.keyboard.type("q", 1500 * MS);  // typed while the ring is handled: no effect
    EXPECT_EQ(listen(), 1);
    EXPECT_EQ(err(), cycles(1) + "\r\nCall Answered\r\n");
    EXPECT_EQ(fake.clock.now(), 2800 * MS);
    EXPECT_EQ(fake.line.events, (Events{"DTR on"}));
    EXPECT_EQ(mdm_dtr_state(), 1);
    EXPECT_EQ(fake.keyboard.pending(), 1u);
}

TEST_F(ListenTest, RingWithoutCarrierGoesOnToTheNextCycle) {
    fake.line.set_status(RING, 100 * MS);
    fake.line.set_status(IDLE, 2500 * MS);
    // The carrier watch ends about 1 s after the ring; a carrier during the
    // DTR rest that follows is not looked for.
    fake.line.set_status(CALL, 3600 * MS);
    fake.line.set_status(IDLE, 3700 * MS);
    fake.keyboard.type("q", 3550 * MS);
    EXPECT_EQ(listen(), 0);
    EXPECT_EQ(err(),
              "\rWaiting for call -      0     Phone rang but no carrier detected\a"
              "\rWaiting for call -      1  Aborted\a\r\n");
    EXPECT_NEAR(fake.clock.now(), 3800 * MS, 1 * MS);
    EXPECT_EQ(fake.line.events, (Events{"DTR on", "DTR off"}));
}

TEST_F(ListenTest, ScaledWaitsFollowPauseButTestCountsDoNot) {
    // At pause 115 the confirmation is 0.1 s and the rest 30 ms; the ring and
    // carrier watches stay at about 1 s each.
    run("set pause 115");
    fake.line.set_status(RING, 100 * MS);
    fake.line.set_status(IDLE, 250 * MS);
    fake.line.set_status(CALL, 1200 * MS);
    EXPECT_EQ(listen(), 1);
    EXPECT_EQ(fake.clock.now(), 1200 * MS);

    fake.screen.reset();
    fake.line.events.clear();
    fake.line.set_status(IDLE);
    Micros start = fake.clock.now();
    fake.line.set_status(RING, start + 100 * MS);
    fake.line.set_status(IDLE, start + 150 * MS);  // over before its 0.1 s confirmation
    fake.keyboard.type("q", start + 1000 * MS);
    EXPECT_EQ(listen(), 0);
    // One cycle of 1 s plus the 0.1 s confirmation, the 30 ms rest, then the key.
    EXPECT_NEAR(fake.clock.now() - start, 1130 * MS, 1 * MS);
}

TEST_F(ListenTest, MessagesAreMirroredToTheModem) {
    set_output_mirrored(true);
    fake.keyboard.type("x");
    listen();
    EXPECT_EQ(fake.line.sent, "\rWaiting for call -      0  Aborted\a\r\n");
}

}  // namespace
}  // namespace zek
