// Transfers over a bad line: a far end that drops, flips, repeats and delays
// bytes, blocks and answers. Every transfer either arrives byte for byte
// (with the pad of its last block) and says "Transfer complete", or fails
// with the receiver's or sender's own messages and is not reported received.
#include <gtest/gtest.h>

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

std::string random_content(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(0, 1500), byte(0, 255);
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

class XmodemFaultsTest : public TransferTest {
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
};

TEST_F(XmodemFaultsTest, ReceivingOverABadLine) {
    int arrived = 0;
    for (const LineQuality& q : QUALITIES) {
        for (unsigned seed = 1; seed <= SEEDS; ++seed) {
            SCOPED_TRACE(std::string(q.name) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            std::string content = random_content(rng);
            std::bernoulli_distribution hit(q.hit), stall(q.stall);
            std::uniform_int_distribution<int> late(20, 80);
            ScriptedSender sender(fake.line, fake.clock, file_steps(content));
            sender.mangle = [&](std::size_t, int, const std::string& bytes) {
                return hit(rng) ? damage(rng, bytes) : bytes;
            };
            sender.delay = [&](std::size_t, int) { return stall(rng) ? late(rng) * TICK : 0; };
            fake.screen.reset();
            transfer_state().batch_mode = false;
            char name[] = "noisy.bin";
            int r = xm_recv_file(name);
            if (r == 1) {
                ++arrived;
                EXPECT_EQ(read_file("noisy.bin"), padded(content));
                EXPECT_NE(out().find("Transfer complete"), std::string::npos);
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(out().find("Transfer complete"), std::string::npos);
                EXPECT_TRUE(out().find(crlf("\n\nAborting.\a\n")) != std::string::npos) << out();
                // What was stored is a true beginning of the file.
                std::string stored = read_file("noisy.bin");
                EXPECT_EQ(stored, padded(content).substr(0, stored.size()));
            }
            settle();
        }
    }
    EXPECT_GT(arrived, 0);
}

TEST_F(XmodemFaultsTest, SendingOverABadLine) {
    int arrived = 0;
    for (const LineQuality& q : QUALITIES) {
        for (unsigned seed = 1; seed <= SEEDS; ++seed) {
            SCOPED_TRACE(std::string(q.name) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed * 7919);
            std::string content = random_content(rng);
            write_file("out.bin", content);
            std::bernoulli_distribution hit(q.hit), stall(q.stall);
            std::uniform_int_distribution<int> late(20, 120), garbage(0x20, 0x7e), kind(0, 2);
            ScriptedReceiver receiver(fake.line, fake.clock);
            // Blocks hit on the way are damaged or lost.
            receiver.damage = [&](std::string& frame) {
                if (!hit(rng)) return true;
                if (kind(rng) == 0) return false;
                frame[1 + rng() % 131] ^= 0x10;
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
            receiver.start();
            fake.screen.reset();
            transfer_state().batch_mode = false;
            transfer_state().file = file_open_read("out.bin");
            int r = xm_send_file("out.bin");
            file_close(transfer_state().file);
            transfer_state().file = nullptr;
            if (r == 1) {
                ++arrived;
                EXPECT_EQ(receiver.file(), padded(content));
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

}  // namespace
}  // namespace zek
