// The driver's byte wait right after a drain, which leaves its first look to
// the wait, and mdm_queued, which tells a queued byte without reading.
#include <gtest/gtest.h>

#include "fixture.h"
#include "serial/driver.h"

namespace zek {
namespace {

class SerialDriverWaitTest : public ZekTest {};

TEST_F(SerialDriverWaitTest, QueuedCountsOnlyBytesTheDriverHasRead) {
    fake.line.receive("ab");
    EXPECT_EQ(mdm_queued(), 0);  // on the line, not yet in the queue
    EXPECT_EQ(mdm_ready(), 1);
    EXPECT_EQ(mdm_queued(), 1);
    EXPECT_EQ(mdm_getc(), 'a');
    EXPECT_EQ(mdm_queued(), 1);
    EXPECT_EQ(mdm_getc(), 'b');
    EXPECT_EQ(mdm_queued(), 0);
}

// A byte that comes after a drain ends the wait at once, whether it is already
// there when the wait begins or comes during it; none is lost or taken late.
TEST_F(SerialDriverWaitTest, ByteAfterADrainEndsTheWait) {
    struct Case {
        const char* name;
        Micros arrives;  // after the drain at time 0; 0 = before the wait begins
    } const cases[] = {{"already there", 0}, {"during the wait", 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mdm_reset();
        Micros start = fake.clock.now();
        fake.line.receive("stale", start);
        mdm_drain();
        fake.line.receive("z", start + c.arrives);
        EXPECT_EQ(mdm_wait(start + 100000, false), 1);
        EXPECT_EQ(fake.clock.now(), start + c.arrives);
        EXPECT_EQ(mdm_getc(), 'z');
    }
}

TEST_F(SerialDriverWaitTest, QuietLineAfterADrainWaitsToTheDeadline) {
    fake.line.receive("stale");
    mdm_drain();
    EXPECT_EQ(mdm_wait(50000, false), 0);
    EXPECT_EQ(fake.clock.now(), 50000);
    // A later wait looks at the line again as usual.
    fake.line.receive("q");
    EXPECT_EQ(mdm_wait(90000, false), 1);
    EXPECT_EQ(mdm_getc(), 'q');
}

}  // namespace
}  // namespace zek
