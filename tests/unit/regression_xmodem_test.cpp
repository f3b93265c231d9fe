// Blocks the receiver once took although they were not what was sent: their
// sum matched by chance (one in 256 for such damage). Found by the mebibyte
// transfers over a faulty line; kept here as the exact damage.
#include <gtest/gtest.h>

#include "host/host_mode.h"
#include "transfer/receiver.h"
#include "transfer/run.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

unsigned sum_of(const std::string& data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    return sum & 0xFF;
}

// One block of data with every byte different from its neighbours.
std::string varied_block() {
    std::string d(128, '\0');
    for (int i = 0; i < 128; ++i) d[i] = static_cast<char>(i * 37 + 11);
    return d;
}

// The far end: the first NAK gets `damaged` (its pieces at their delays from
// now); every later NAK the good frame; the ACK of the block the EOT.
class DamagedOnce {
  public:
    struct Piece {
        std::string bytes;
        Micros delay;
    };
    DamagedOnce(FakeLine& line, FakeClock& clock, std::vector<Piece> damaged, std::string good)
        : damaged_(std::move(damaged)), good_(std::move(good)) {
        line.on_send = [this, &clock](FakeLine& l, unsigned char b) {
            Micros now = clock.now();
            if (b == NAK && first_) {
                first_ = false;
                for (const Piece& p : damaged_) l.receive(p.bytes, now + LATENCY + p.delay);
            } else if (b == NAK) {
                l.receive(block_done_ ? std::string(1, EOT) : good_, now + LATENCY);
            } else if (b == ACK && !block_done_) {
                block_done_ = true;
                l.receive(std::string(1, EOT), now + LATENCY);
            }
        };
    }

  private:
    std::vector<Piece> damaged_;
    std::string good_;
    bool first_ = true;
    bool block_done_ = false;
};

class RegressionXmodemTest : public TransferTest {
  protected:
    RegressionXmodemTest() { set_remote_user(1); }
    // Receives one named file; the damaged sending must be refused and the
    // good one taken.
    void expect_refused_then_received(const std::string& block) {
        xfer.batch = false;
        char name[] = "one.bin";
        EXPECT_EQ(xm_recv_file(xfer, name), XM_FILE_RECEIVED) << out();
        EXPECT_NE(out().find("Checksum error"), std::string::npos) << out();
        EXPECT_TRUE(read_file("one.bin") == block) << "the damaged block was taken";
    }
};

// A byte repeated inside the block: the last data byte is read as the sum,
// and here it matches; the true sum is left over after the block.
TEST_F(RegressionXmodemTest, RepeatedByteWithMatchingSumIsRefused) {
    std::string d = varied_block();
    const std::size_t at = 10;
    // The data the receiver reads: the repeated byte, and all but the last.
    auto seen = [&] { return d.substr(0, at + 1) + d.substr(at, 127 - at); };
    bool found = false;
    for (int first = 0; first < 256 && !found; ++first) {
        d[0] = static_cast<char>(first);
        for (int last = 0; last < 256 && !found; ++last) {
            d[127] = static_cast<char>(last);
            found = sum_of(seen()) == static_cast<unsigned char>(d[127]);
        }
    }
    ASSERT_TRUE(found);
    std::string good = frame(1, d);
    std::string damaged = good;
    damaged.insert(3 + at, 1, good[3 + at]);
    ASSERT_EQ(sum_of(damaged.substr(3, 128)), static_cast<unsigned char>(damaged[131]));
    DamagedOnce far(fake.line, fake.clock, {{damaged, 0}}, good);
    expect_refused_then_received(d);
}

// A byte lost, and the line stalling longer than a byte may take before it:
// the stalled place is filled, the rest read one place on, and the sum here
// matches, with nothing left over.
TEST_F(RegressionXmodemTest, BlockWithALateByteIsRefusedEvenWhenItsSumMatches) {
    std::string d = varied_block();
    const std::size_t stall = 20, lost = 25;
    d[lost] = static_cast<char>(0xFE);  // what the receiver puts where a byte came late
    std::string good = frame(1, d);
    std::string head = good.substr(0, 3 + stall);
    std::string tail = good.substr(3 + stall);
    tail.erase(lost - stall, 1);
    DamagedOnce far(fake.line, fake.clock, {{head, 0}, {tail, TICK * 3 / 2}}, good);
    expect_refused_then_received(d);
}

}  // namespace
}  // namespace zek
