// A far end that goes away in the middle of a transfer, in virtual time: a
// carrier that drops, or the line's device that goes away, ends the transfer within a moment, with
// the failure messages and the reason, while the last bytes that come just after the drop still
// count, and a line that never had carrier waits as it always did.
#include <gtest/gtest.h>

#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

constexpr unsigned IDLE = LINE_CTS | LINE_DSR;
constexpr Micros SECOND = 1000000;
constexpr Micros DROP_AT = 2 * SECOND;

class TransferHangUpTest : public TransferTest {};

struct HangUpCase {
    const char* statement;
    const char* failure;  // the transfer's own failure message
};

TEST_F(TransferHangUpTest, DroppedCarrierEndsEveryTransferAtOnce) {
    const HangUpCase cases[] = {
        {"rn got.bin", "Aborting."},
        {"rb", "Error receiving file name."},
        {"sn data.bin", "Timeout on sector ACK."},
    };
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(c.statement);
        write_file("data.bin", std::string(1000, 'd'));
        fake.screen.reset();
        Micros start = fake.clock.now();
        fake.line.set_status(IDLE | LINE_DCD);
        fake.line.set_status(IDLE, start + DROP_AT);
        run(c.statement);
        EXPECT_LT(fake.clock.now() - start, DROP_AT + SECOND) << fake.screen.all;
        EXPECT_NE(fake.screen.all.find("\nCarrier lost"), std::string::npos) << fake.screen.all;
        EXPECT_NE(fake.screen.all.find(c.failure), std::string::npos) << fake.screen.all;
        EXPECT_EQ(fake.screen.all.find("Retry Ignore Abort"), std::string::npos);
    }
}

// A device line whose device goes away (a board's USB reset) ends the
// transfer as a lost carrier does, also on a line that never had carrier.
TEST_F(TransferHangUpTest, DeviceThatGoesAwayEndsEveryTransferAtOnce) {
    const HangUpCase cases[] = {
        {"rn got.bin", "Aborting."},
        {"rb", "Error receiving file name."},
        {"sn data.bin", "Timeout on sector ACK."},
        {"rz", "Carrier lost"},
    };
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(c.statement);
        write_file("data.bin", std::string(1000, 'd'));
        fake.screen.reset();
        Micros start = fake.clock.now();
        fake.line.set_status(IDLE);
        fake.line.away_between(start + DROP_AT, WAIT_FOREVER);
        run(c.statement);
        EXPECT_LT(fake.clock.now() - start, DROP_AT + SECOND) << fake.screen.all;
        EXPECT_NE(fake.screen.all.find("\nCarrier lost"), std::string::npos) << fake.screen.all;
        EXPECT_NE(fake.screen.all.find(c.failure), std::string::npos) << fake.screen.all;
        EXPECT_EQ(fake.screen.all.find("Retry Ignore Abort"), std::string::npos);
        fake.line.away_between(WAIT_FOREVER, WAIT_FOREVER);
    }
}

// The sender's EOT answer reaches us a moment after the carrier dropped (a
// pseudo-terminal passes on the far end's last bytes late): the file is
// still sent whole.
TEST_F(TransferHangUpTest, LastAnswerJustAfterTheDropStillCounts) {
    write_file("data.bin", std::string(128, 'd'));
    fake.line.set_status(IDLE | LINE_DCD);
    ScriptedReceiver receiver(fake.line, fake.clock);
    receiver.latency = 50000;  // the ACK comes this long after the carrier drops
    receiver.after_answer = [this](bool, const std::string& bytes) {
        if (bytes[0] == EOT) fake.line.set_status(IDLE, fake.clock.now());
    };
    receiver.start();
    run("sn data.bin");
    EXPECT_NE(fake.screen.all.find("Transfer complete"), std::string::npos) << fake.screen.all;
    EXPECT_EQ(fake.screen.all.find("Carrier lost"), std::string::npos);
}

TEST_F(TransferHangUpTest, LineWithoutCarrierIsNotWatched) {
    fake.line.set_status(IDLE);
    fake.keyboard.type("a", 100 * SECOND);
    run("rn got.bin");
    // The ten header waits, each its full length, then the question.
    EXPECT_GT(fake.clock.now(), 40 * SECOND);
    EXPECT_NE(fake.screen.all.find("Retry Ignore Abort"), std::string::npos);
    EXPECT_EQ(fake.screen.all.find("Carrier lost"), std::string::npos);
}

}  // namespace
}  // namespace zek
