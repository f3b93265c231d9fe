// The driver over the fake line: the receive queue, the last byte, the baud
// table, and the wait for the modem lines.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "serial/driver.h"

namespace zek {
namespace {

class SerialDriverTest : public ZekTest {};

TEST_F(SerialDriverTest, GetcWithNothingWaitingGivesTheLastByteAgain) {
    EXPECT_EQ(mdm_getc(), 0);
    fake.line.receive("ab");
    EXPECT_EQ(mdm_ready(), 1);
    EXPECT_EQ(mdm_getc(), 'a');
    EXPECT_EQ(mdm_getc(), 'b');
    EXPECT_EQ(mdm_ready(), 0);
    EXPECT_EQ(mdm_getc(), 'b');
}

// A peek shows the queued bytes without taking them; a consume takes them
// as mdm_getc would, the last one kept as the last byte.
TEST_F(SerialDriverTest, PeekShowsTheQueueAndConsumeTakesFromIt) {
    const unsigned char* bytes = nullptr;
    EXPECT_EQ(mdm_peek(&bytes), 0u);
    fake.line.receive("abc!de");
    ASSERT_EQ(mdm_peek(&bytes), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 6), "abc!de");
    mdm_consume(4);
    ASSERT_EQ(mdm_peek(&bytes), 2u);
    EXPECT_EQ(bytes[0], 'd');
    mdm_consume(3);  // more than is queued: nothing taken
    EXPECT_EQ(mdm_getc(), 'd');
    mdm_consume(1);
    EXPECT_EQ(mdm_ready(), 0);
    EXPECT_EQ(mdm_getc(), 'e');
}

// The queue's bytes go without a read of the line; what the line holds
// stays for the next reader, and the last byte is the last one discarded.
TEST_F(SerialDriverTest, DiscardQueuedLeavesTheLinesBytes) {
    fake.line.receive("abc");
    EXPECT_EQ(mdm_getc(), 'a');
    fake.line.receive("d");
    int reads = fake.line.empty_reads;
    mdm_discard_queued();
    EXPECT_EQ(mdm_queued(), 0);
    EXPECT_EQ(fake.line.empty_reads, reads);
    EXPECT_EQ(mdm_getc(), 'd');
    mdm_discard_queued();
    EXPECT_EQ(mdm_ready(), 0);
    EXPECT_EQ(mdm_getc(), 'd');
}

TEST_F(SerialDriverTest, BaudTableFastRatesAndRefusals) {
    char name[BAUD_NAME_SIZE];
    EXPECT_STREQ(mdm_baud_name(name), "NOT SET");
    // Rates off the standard list need a real port with a speed for them.
    for (unsigned rate : {150u, 1000u, 0u, 111u, 250000u, 4000001u}) {
        EXPECT_EQ(mdm_set_baud(rate), 0) << rate;
        EXPECT_EQ(mdm_get_baud(), 0u);
        EXPECT_EQ(fake.line.speed, 0u);  // the port was not touched
    }
    for (unsigned rate :
         {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 115200u, 921600u, 4000000u}) {
        EXPECT_EQ(mdm_set_baud(rate), 1) << rate;
        EXPECT_EQ(fake.line.speed, rate);
        EXPECT_EQ(mdm_baud_name(name), std::to_string(rate));
    }
}

// Bytes that come while listen watches the modem lines wait in the queue and
// do not wake the wait without end.
TEST_F(SerialDriverTest, WaitForTheLinesKeepsBytesAndSleeps) {
    fake.line.receive("RING\r\n", 1000);
    fake.line.set_status(LINE_CTS | LINE_DSR | LINE_RI, 500000);
    Micros deadline = 1000000;
    while (!(fake.line.modem_status() & LINE_RI)) mdm_wait_lines(deadline);
    EXPECT_EQ(fake.clock.now(), 500000);
    EXPECT_LE(fake.clock.waits, 3);
    std::string got;
    while (mdm_ready()) got += static_cast<char>(mdm_getc());
    EXPECT_EQ(got, "RING\r\n");
}

TEST_F(SerialDriverTest, FullQueueMakesTheWaitLookAtIntervals) {
    std::string flood(20000, 'x');
    flood[0] = 'a';
    fake.line.receive(flood);
    Micros deadline = 200000;
    while (fake.clock.now() < deadline) mdm_wait_lines(deadline);
    EXPECT_LE(fake.clock.waits, 25);  // every 10 ms, not on every byte
    EXPECT_EQ(mdm_getc(), 'a');       // the first byte is still first
    std::size_t count = 1;
    while (mdm_ready()) {
        mdm_getc();
        ++count;
    }
    EXPECT_EQ(count, flood.size());
}

}  // namespace
}  // namespace zek
