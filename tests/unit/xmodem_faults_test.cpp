// Transfers over a bad line: each kind of bad block once, with what the
// receiver says of it; then a far end that drops, flips, repeats and delays
// bytes, blocks and answers at random. Every transfer either arrives byte for byte
// (with the pad of its last block) and says "Transfer complete", or fails
// with the receiver's or sender's own messages and is not reported received;
// in the checksum form of 128-byte blocks and with 1K CRC blocks alike, for
// small files and for 1 MiB ones, and for the exact damage the receiver once
// took for a good block. Time is the fakes' virtual time, so the stalls cost
// nothing.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/settings.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/run.h"
#include "transfer/xmodem/receiver.h"
#include "transfer/xmodem/sender.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

// How bad the line is: the chance that one sending (or one answer) is hit.
struct LineQuality {
    const char* name;
    double hit;    // chance of damage to a sending
    double stall;  // chance that a sending is late by tens of ticks
};

constexpr LineQuality QUALITIES[] = {
    {"light_noise", 0.05, 0.0},       {"heavy_noise", 0.30, 0.0},  {"stalls", 0.02, 0.10},
    {"noise_and_stalls", 0.15, 0.05}, {"nearly_dead", 0.85, 0.05},
};
constexpr unsigned SEEDS = 25;

std::string random_content(std::mt19937& rng, int largest = 1500) {
    std::uniform_int_distribution<int> size(0, largest), byte(0, 255);
    std::string s(static_cast<std::size_t>(size(rng)), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
}

// One kind of damage to the bytes of a sending, picked at random.
std::string damage(std::mt19937& rng, const std::string& bytes) {
    if (bytes.empty()) return bytes;
    std::uniform_int_distribution<std::size_t> at(0, bytes.size() - 1);
    std::uniform_int_distribution<int> kind(0, 5), bit(0, 7);
    std::string d = bytes;
    std::size_t i = at(rng);
    switch (kind(rng)) {
        case 0:  // a byte lost
            d.erase(i, 1);
            break;
        case 1:  // a bit flipped
            d[i] = static_cast<char>(d[i] ^ (1 << bit(rng)));
            break;
        case 2:  // a byte repeated
            d.insert(i, 1, d[i]);
            break;
        case 3:  // the whole sending lost
            d.clear();
            break;
        case 4:  // noise before it
            d.insert(0, "\x7f\x55");
            break;
        default:  // cut short
            d.resize(i);
            break;
    }
    return d;
}

class XmodemFaultsTest : public ReceiveTest {
  protected:
    XmodemFaultsTest() { set_remote_user(1); }  // repeated failures give up without a question
    // Lets the far end's late bytes arrive and throws them away, so that the
    // next transfer starts on a quiet line.
    void settle() {
        fake.line.on_send = nullptr;
        for (Micros next; (next = fake.line.next_event()) != WAIT_FOREVER;) {
            if (next > fake.clock.now_) fake.clock.now_ = next;
            mdm_drain();
        }
    }
    void receive_over_bad_line(Form form);
    void send_over_bad_line(Form form);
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

// How often `c` stands in `text`.
int count_of(const std::string& text, char c) {
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

// The 8-bit sum of a block's data.
unsigned sum_of(const std::string& data) {
    return static_cast<unsigned char>(check_of(data, false)[0]);
}

// One damaged sending and what the receiver says about it; the transfer
// then goes on and the file arrives whole.
struct FaultCase {
    const char* name;
    std::size_t step;  // the step whose first sending is damaged
    std::function<std::string(const std::string&)> damage;
    std::string message;  // what the receiver prints for it
    int naks;             // NAKs the receiver sends in all
};

TEST_F(XmodemFaultsTest, BadBlocksAreRefusedAndSentAgain) {
    set_remote_user(0);  // the local user's receive: one fault a block asks nothing
    std::string content = varied_bytes(3 * 128, 31, 7);
    char checksum_message[64];
    std::snprintf(checksum_message, sizeof checksum_message,
                  "\nChecksum error, expected <%x>  Error 0\n", sum_of(content.substr(128, 128)));
    auto flip = [](std::size_t at) {
        return [at](const std::string& b) {
            std::string d = b;
            d[at] = static_cast<char>(d[at] ^ 0x40);
            return d;
        };
    };
    const FaultCase cases[] = {
        {"checksum", 1, flip(131), checksum_message, 2},
        {"data_byte", 1, flip(70), "\nChecksum error, expected <", 2},
        {"complement", 1, flip(2), "\nSector number error  Error 0\n", 2},
        {"number", 1,
         [](const std::string& b) {
             std::string d = b;
             d[1] = 7, d[2] = static_cast<char>(248);
             return d;
         },
         "\nSynchronization error  Error 0\n", 2},
        {"stray_header_byte", 1, [](const std::string&) { return std::string("x"); },
         "\nReceived [78] for sector header  Error 0\n", 2},
        {"eot_then_byte", 3, [](const std::string&) { return std::string("\x04q"); },
         "\nReceived [4] for sector header  Error 0\n", 2},
        {"nothing", 0, [](const std::string&) { return std::string(); }, "\nTimeout  Error 0\n", 2},
        {"dropped_byte", 2, [](const std::string& b) { return b.substr(0, 60) + b.substr(61); },
         "\nChecksum error, expected <", 2},
        {"repeated_bytes", 2, [](const std::string& b) { return b.substr(0, 90) + b.substr(88); },
         "\nChecksum error, expected <", 2},
        {"single_can", 1, [](const std::string& b) { return std::string(1, CAN) + b; }, "", 1},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.screen.reset();
        fake.line.sent.clear();
        std::remove(path("f").c_str());
        Mangle mangle = [&c](std::size_t step, int sending, const std::string& bytes) {
            return step == c.step && sending == 0 ? c.damage(bytes) : bytes;
        };
        ASSERT_EQ(receive_named("f", file_steps(content), mangle), 1) << out();
        EXPECT_EQ(read_file("f"), content);
        EXPECT_NE(out().find(crlf(c.message)), std::string::npos) << out();
        EXPECT_EQ(out().find("Error 1"), std::string::npos);
        EXPECT_EQ(count_of(fake.line.sent, NAK), c.naks) << hex(fake.line.sent);
        EXPECT_NE(out().find("Transfer complete"), std::string::npos);
    }
}

// `content` as a receiver stores what the program sends in `form`: pieces of
// 1K as 1K blocks, a last piece of 896 bytes or fewer as 128-byte blocks.
std::string as_sent(const std::string& content, Form form) {
    if (form.block != 1024) return padded(content);
    std::string out;
    for (std::size_t at = 0; at < content.size(); at += 1024) {
        std::string piece = content.substr(at, 1024);
        out += padded(piece, 0x1A, piece.size() > 896 ? 1024 : 128);
    }
    return out;
}

void XmodemFaultsTest::receive_over_bad_line(Form form) {
    settings().crc = form.crc ? CrcAsk::on : CrcAsk::off;
    int largest = form.block == 1024 ? 5000 : 1500;
    int arrived = 0;
    for (const LineQuality& q : QUALITIES) {
        for (unsigned seed = 1; seed <= SEEDS; ++seed) {
            SCOPED_TRACE(std::string(q.name) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            std::string content = random_content(rng, largest);
            std::bernoulli_distribution hit(q.hit), stall(q.stall);
            std::uniform_int_distribution<int> late(20, 80);
            ScriptedSender sender(fake.line, fake.clock, file_steps(content, nullptr, form));
            sender.mangle = [&](std::size_t, int, const std::string& bytes) {
                return hit(rng) ? damage(rng, bytes) : bytes;
            };
            sender.delay = [&](std::size_t, int) { return stall(rng) ? late(rng) * TICK : 0; };
            fake.screen.reset();
            xfer.batch = false;
            char name[] = "noisy.bin";
            std::string before = read_file("noisy.bin");
            int r = xm_recv_file(xfer, name);
            if (r == 1) {
                ++arrived;
                EXPECT_TRUE(read_file("noisy.bin") == padded(content, 0x1A, form.block));
                EXPECT_NE(out().find("Transfer complete"), std::string::npos);
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(out().find("Transfer complete"), std::string::npos);
                EXPECT_TRUE(out().find(crlf("\n\nAborting.\a\n")) != std::string::npos) << out();
                // The file of that name is as it was; what was stored beside
                // it is a true beginning of the file.
                EXPECT_TRUE(read_file("noisy.bin") == before);
                std::string stored = read_file("noisy.bin.part");
                std::filesystem::remove(path("noisy.bin.part"));
                EXPECT_TRUE(stored == padded(content, 0x1A, form.block).substr(0, stored.size()));
            }
            settle();
        }
    }
    EXPECT_GT(arrived, 0);
}

TEST_F(XmodemFaultsTest, ReceivingOverABadLine) {
    receive_over_bad_line(CHECKSUM_128);
}

TEST_F(XmodemFaultsTest, ReceivingCrc1kBlocksOverABadLine) {
    receive_over_bad_line(CRC_1K);
}

void XmodemFaultsTest::send_over_bad_line(Form form) {
    settings().block = form.block == 1024 ? BlockChoice::large : BlockChoice::small;
    int largest = form.block == 1024 ? 5000 : 1500;
    int arrived = 0;
    for (const LineQuality& q : QUALITIES) {
        for (unsigned seed = 1; seed <= SEEDS; ++seed) {
            SCOPED_TRACE(std::string(q.name) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed * 7919);
            std::string content = random_content(rng, largest);
            std::bernoulli_distribution hit(q.hit), stall(q.stall);
            std::uniform_int_distribution<int> late(20, 120), garbage(0x20, 0x7e), kind(0, 2);
            ScriptedReceiver receiver(fake.line, fake.clock);
            // Blocks hit on the way are damaged or lost.
            receiver.damage = [&](std::string& frame) {
                if (!hit(rng)) return true;
                if (kind(rng) == 0) return false;
                frame[1 + rng() % (frame.size() - 1)] ^= 0x10;
                return true;
            };
            // Answers hit on the way are lost, or come with noise in front;
            // noise never turns into an ACK.
            receiver.reply = [&](int, bool good, const std::string&) {
                std::string a(1, good ? ACK : NAK);
                if (stall(rng)) {
                    fake.line.receive(a, fake.clock.now() + late(rng) * TICK);
                    return std::string();
                }
                if (!hit(rng)) return a;
                switch (kind(rng)) {
                    case 0:
                        return std::string();
                    case 1:
                        return std::string(1, static_cast<char>(garbage(rng))) + a;
                    default:
                        return std::string(1, static_cast<char>(garbage(rng)));
                }
            };
            receiver.start(form.crc ? CRC_REQUEST : NAK);
            fake.screen.reset();
            int r = send("out.bin", content);
            if (r == 1) {
                ++arrived;
                EXPECT_TRUE(receiver.file() == as_sent(content, form));
                EXPECT_NE(out().find("Transfer complete"), std::string::npos);
            } else {
                EXPECT_EQ(out().find("Transfer complete"), std::string::npos);
                bool said =
                    out().find("No ACKnowledgment of sector, aborting") != std::string::npos ||
                    out().find("No acknowledgment of End Of File") != std::string::npos;
                EXPECT_TRUE(said) << out();
            }
            settle();
        }
    }
    EXPECT_GT(arrived, 0);
}

TEST_F(XmodemFaultsTest, SendingOverABadLine) {
    send_over_bad_line(CHECKSUM_128);
}

TEST_F(XmodemFaultsTest, SendingCrc1kBlocksOverABadLine) {
    send_over_bad_line(CRC_1K);
}

// The mebibyte transfers: a few large files through a line that makes one
// fault at a time.
constexpr std::size_t MIB = 1 << 20;
constexpr unsigned RUNS = 10;       // transfers each way
constexpr double HIT = 0.01;        // chance that one sending or answer is damaged
constexpr Micros PAUSE = 3 * TICK;  // a stall inside a block: longer than the byte limit

std::string random_bytes(std::mt19937& rng, std::size_t size) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// What the line does to one sending: at most one fault, so that the
// checksum could always tell (two flips in one block can cancel out, which no
// receiver of this protocol can see).
enum class Fault { none, drop, flip, repeat, stall_inside, lost, late };
constexpr int FAULT_KINDS = 7;  // the kinds above, none included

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
        if (!hit(rng_)) return Fault::none;
        return static_cast<Fault>(1 + rng_() % (FAULT_KINDS - 1));
    }
    void send(std::size_t i) {
        std::string bytes = sendings_[i];
        Micros at = clock_.now() + LATENCY;
        Fault f = pick();
        ++faults[f];
        std::size_t where = rng_() % bytes.size();
        switch (f) {
            case Fault::drop:
                bytes.erase(where, 1);
                break;
            case Fault::flip:
                bytes[where] = static_cast<char>(bytes[where] ^ (1 << rng_() % 8));
                break;
            case Fault::repeat:
                bytes.insert(where, 1, bytes[where]);
                break;
            case Fault::stall_inside:
                line_.receive(bytes.substr(0, where), at);
                bytes.erase(0, where);
                at += PAUSE;
                break;
            case Fault::lost:
                return;
            case Fault::late:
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
        if (pick() == Fault::none) take(b);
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

TEST_F(XmodemFaultsTest, ReceivedMebibyteIsWhatWasSentOrFails) {
    int arrived = 0;
    std::map<Fault, int> made;  // the faults of all runs, by kind
    for (unsigned trial = 1; trial <= RUNS; ++trial) {
        SCOPED_TRACE("run " + std::to_string(trial));
        std::mt19937 rng(trial);
        std::string content = random_bytes(rng, MIB);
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
    for (int kind = 1; kind < FAULT_KINDS; ++kind) EXPECT_GT(made[static_cast<Fault>(kind)], 0);
}

TEST_F(XmodemFaultsTest, SentMebibyteArrivesWholeOrFails) {
    int arrived = 0;
    for (unsigned trial = 1; trial <= RUNS; ++trial) {
        SCOPED_TRACE("run " + std::to_string(trial));
        std::mt19937 rng(trial * 7919);
        std::string content = random_bytes(rng, MIB);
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
        int r = send("out.bin", content);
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

// Blocks the receiver once took although they were not what was sent: their
// sum matched by chance (one in 256 for such damage). Found by the mebibyte
// transfers over a faulty line; kept here as the exact damage.

// One block of data with every byte different from its neighbours.
std::string varied_block() {
    return varied_bytes(128, 37, 11);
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

// A byte repeated inside the block: the last data byte is read as the sum,
// and here it matches; the true sum is left over after the block.
TEST_F(XmodemFaultsTest, RepeatedByteWithMatchingSumIsRefused) {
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
TEST_F(XmodemFaultsTest, BlockWithALateByteIsRefusedEvenWhenItsSumMatches) {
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
