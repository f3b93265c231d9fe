// 1 MiB transfers, both ways, over a line that drops, flips, repeats and
// delays bytes, and loses or repeats the answers, again and again. A file is
// either reported received and then byte for byte what was sent, or it fails
// with the protocol's own messages; never a success with other bytes. Time is
// the fakes' virtual time, so the stalls cost nothing.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "host/host_mode.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

constexpr std::size_t MIB = 1 << 20;
constexpr unsigned RUNS = 10;       // transfers each way
constexpr double HIT = 0.01;        // chance that one sending or answer is damaged
constexpr Micros PAUSE = 3 * TICK;  // a stall inside a block: longer than the byte limit

std::string random_content(std::mt19937& rng, std::size_t size) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// What the line does to one sending: at most one fault, so that the
// checksum could always tell (two flips in one block can cancel out, which no
// receiver of this protocol can see).
enum Fault { NONE, DROP, FLIP, REPEAT, STALL_INSIDE, LOST, LATE, FAULT_KINDS };

// The sender on the far end of a receive: the blocks and the EOT, each sent
// on the ACK of the one before and again on every NAK, through a faulty line.
class FaultySender {
  public:
    FaultySender(FakeLine& line, FakeClock& clock, std::vector<std::string> sendings,
                 std::mt19937& rng)
        : line_(line), clock_(clock), sendings_(std::move(sendings)), rng_(rng) {
        line_.on_send = [this](FakeLine&, unsigned char b) { hear(b); };
    }
    std::map<Fault, int> faults;  // the faults the line made, by kind

  private:
    Fault pick() {
        std::bernoulli_distribution hit(HIT);
        if (!hit(rng_)) return NONE;
        return static_cast<Fault>(1 + rng_() % (FAULT_KINDS - 1));
    }
    void send(std::size_t i) {
        std::string bytes = sendings_[i];
        Micros at = clock_.now() + LATENCY;
        Fault f = pick();
        ++faults[f];
        std::size_t where = rng_() % bytes.size();
        switch (f) {
            case DROP:
                bytes.erase(where, 1);
                break;
            case FLIP:
                bytes[where] = static_cast<char>(bytes[where] ^ (1 << rng_() % 8));
                break;
            case REPEAT:
                bytes.insert(where, 1, bytes[where]);
                break;
            case STALL_INSIDE:
                line_.receive(bytes.substr(0, where), at);
                bytes.erase(0, where);
                at += PAUSE;
                break;
            case LOST:
                return;
            case LATE:
                at += 20 * TICK;
                break;
            default:
                break;
        }
        line_.receive(bytes, at);
    }
    // The program's answers pass the same line and may be lost. (A repeated
    // ACK makes any sender of this protocol skip a block, which the receiver
    // then refuses: such a transfer can only fail.)
    void hear(unsigned char b) {
        if (pick() == NONE) take(b);
    }
    void take(unsigned char b) {
        if (b == CAN && ++cans_ >= 2) done_ = true;
        if (done_ || next_ >= sendings_.size()) return;
        if (b == NAK) {
            send(next_);
            sent_ = true;
        } else if (b == ACK && sent_) {
            if (++next_ < sendings_.size()) send(next_);
        }
    }
    FakeLine& line_;
    FakeClock& clock_;
    std::vector<std::string> sendings_;
    std::mt19937& rng_;
    std::size_t next_ = 0;
    bool sent_ = false;  // the current sending went out at least once
    int cans_ = 0;
    bool done_ = false;
};

class HardeningTransferTest : public TransferTest {
  protected:
    // Repeated failures give up at once, without asking at the keyboard.
    HardeningTransferTest() { set_remote_user(1); }
    // Lets the far end's late bytes arrive and throws them away.
    void settle() {
        fake.line.on_send = nullptr;
        for (Micros next; (next = fake.line.next_event()) != WAIT_FOREVER;) {
            if (next > fake.clock.now_) fake.clock.now_ = next;
            mdm_drain();
        }
    }
};

TEST_F(HardeningTransferTest, ReceivedMebibyteIsWhatWasSentOrFails) {
    int arrived = 0;
    std::map<Fault, int> made;  // the faults of all runs, by kind
    for (unsigned trial = 1; trial <= RUNS; ++trial) {
        SCOPED_TRACE("run " + std::to_string(trial));
        std::mt19937 rng(trial);
        std::string content = random_content(rng, MIB);
        std::vector<std::string> sendings = data_frames(content);
        sendings.push_back(std::string(1, EOT));
        FaultySender sender(fake.line, fake.clock, sendings, rng);
        fake.screen.reset();
        xfer.batch = false;
        char name[] = "big.bin";
        int r = xm_recv_file(xfer, name);
        std::string stored = read_file("big.bin");
        if (r == XM_FILE_RECEIVED) {
            ++arrived;
            ASSERT_EQ(stored.size(), content.size());
            EXPECT_TRUE(stored == content) << "a file reported received differs from what was sent";
        } else {
            EXPECT_EQ(out().find("Transfer complete"), std::string::npos);
            EXPECT_EQ(stored, content.substr(0, stored.size()));
        }
        for (const auto& [kind, count] : sender.faults) made[kind] += count;
        settle();
    }
    EXPECT_GT(arrived, 0);
    for (int kind = DROP; kind < FAULT_KINDS; ++kind) EXPECT_GT(made[static_cast<Fault>(kind)], 0);
}

TEST_F(HardeningTransferTest, SentMebibyteArrivesWholeOrFails) {
    int arrived = 0;
    for (unsigned trial = 1; trial <= RUNS; ++trial) {
        SCOPED_TRACE("run " + std::to_string(trial));
        std::mt19937 rng(trial * 7919);
        std::string content = random_content(rng, MIB);
        write_file("out.bin", content);
        std::bernoulli_distribution hit(HIT);
        ScriptedReceiver receiver(fake.line, fake.clock);
        // A block hit on the way is lost, or arrives with one bit flipped.
        receiver.damage = [&](std::string& frame) {
            if (!hit(rng)) return true;
            if (rng() % 2) return false;
            frame[1 + rng() % 131] ^= static_cast<char>(1 << rng() % 8);
            return true;
        };
        // A receiver takes the next block, and acknowledges the one before
        // again (its ACK was lost); any other block is out of step. An answer
        // hit on the way back is lost or late.
        int expected = 1;
        receiver.reply = [&](int, bool good, const std::string& bytes) {
            int number = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : -1;
            bool eot = bytes == std::string(1, EOT);
            bool in_step = eot || number == (expected & 0xFF) || number == ((expected - 1) & 0xFF);
            if (good && !eot && number == (expected & 0xFF)) ++expected;
            std::string a(1, good && in_step ? ACK : NAK);
            if (!hit(rng)) return a;
            if (rng() % 2) fake.line.receive(a, fake.clock.now() + 20 * TICK);
            return std::string();
        };
        receiver.start();
        fake.screen.reset();
        xfer.batch = false;
        xfer.file = file_open_read("out.bin");
        int r = xm_send_file(xfer, "out.bin");
        file_close(xfer.file);
        xfer.file = nullptr;
        if (r == 1) {
            ++arrived;
            EXPECT_TRUE(receiver.file() == content)
                << "reported sent, but the far end has other bytes";
        } else {
            EXPECT_EQ(out().find("Transfer complete"), std::string::npos);
        }
        settle();
    }
    EXPECT_GT(arrived, 0);
}

}  // namespace
}  // namespace zek
