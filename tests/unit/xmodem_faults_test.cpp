// Transfers over a bad line: a far end that drops, flips, repeats and delays
// bytes, blocks and answers. Every transfer either arrives byte for byte
// (with the pad of its last block) and says "Transfer complete", or fails
// with the receiver's or sender's own messages and is not reported received;
// in the checksum form of 128-byte blocks and with 1K CRC blocks alike.
#include <gtest/gtest.h>

#include <random>

#include "host/host_mode.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "core/settings.h"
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
    void receive_over_bad_line(Form form);
    void send_over_bad_line(Form form);
};

// `content` as a receiver stores what the program sends in `form`: pieces of
// 1K as 1K blocks, a last piece of 896 bytes or fewer as 128-byte blocks.
std::string as_sent(const std::string& content, Form form) {
    if (form.block != 1024) return padded(content);
    std::string out;
    for (std::size_t at = 0; at < content.size(); at += 1024) {
        std::string piece = content.substr(at, 1024);
        std::size_t block = piece.size() > 896 ? 1024 : 128;
        piece.resize((piece.size() + block - 1) / block * block, 0x1A);
        out += piece;
    }
    return out;
}

// `content` padded to whole blocks of `size`.
std::string padded_to(const std::string& content, std::size_t size) {
    std::string p = content;
    p.resize((content.size() + size - 1) / size * size, 0x1A);
    return p;
}

void XmodemFaultsTest::receive_over_bad_line(Form form) {
    settings().crc_on = form.crc;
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
                EXPECT_TRUE(read_file("noisy.bin") == padded_to(content, form.block));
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
                EXPECT_TRUE(stored == padded_to(content, form.block).substr(0, stored.size()));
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
            write_file("out.bin", content);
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
            xfer.batch = false;
            xfer.file = file_open_read("out.bin");
            int r = xm_send_file(xfer, "out.bin");
            file_close(xfer.file);
            xfer.file = nullptr;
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

}  // namespace
}  // namespace zek
