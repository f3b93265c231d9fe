// XMODEM-CRC, XMODEM-1K and YMODEM on the fake line, in virtual time: the
// CRC-16 itself, the receiver's 'C' requests and 1K blocks, the YMODEM file
// information of name blocks, and the sender's answer to each start request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/crc.h"
#include "transfer/estimate.h"
#include "transfer/received_file.h"
#include "transfer/xmodem/receiver.h"
#include "transfer/xmodem/sender.h"
#include "transfer/xmodem/wire.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace xmtest;

std::string pattern(std::size_t count, unsigned seed = 5) {
    return varied_bytes(count, 13, seed, 1024);
}

const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Crc16Test, StandardCheckValueAndRunningForm) {
    const std::string check = "123456789";
    EXPECT_EQ(crc16_ccitt(bytes_of(check), check.size()), 0x31C3);
    EXPECT_EQ(crc16_ccitt(bytes_of(check), 0), 0);
    std::uint16_t first = crc16_ccitt(bytes_of(check), 4);
    EXPECT_EQ(crc16_ccitt(bytes_of(check) + 4, 5, first), 0x31C3);
}

class XmodemCrcTest : public ReceiveTest {
  protected:
    std::string heard_bytes() const {
        std::string s;
        for (const auto& h : heard) s += static_cast<char>(h.byte);
        return s;
    }
};

// 1K blocks arrive in both forms: checked with CRC after 'C', and with their
// 8-bit sum after NAK (what lrzsz sx -k sends).
TEST_F(XmodemCrcTest, LargeBlocksInBothForms) {
    const Form forms[] = {CRC_1K, {false, 1024}, CRC_128};
    for (const Form& form : forms) {
        SCOPED_TRACE(std::to_string(form.crc) + " " + std::to_string(form.block));
        settings().crc = form.crc ? CrcAsk::on : CrcAsk::off;
        fake.line.sent.clear();
        std::string content = pattern(3000);
        ASSERT_EQ(receive_named("big.bin", file_steps(content, nullptr, form)), 1) << out();
        std::string stored = content;
        stored.resize((content.size() + form.block - 1) / form.block * form.block, 0x1A);
        EXPECT_TRUE(read_file("big.bin") == stored);
        EXPECT_EQ(fake.line.sent[0], form.crc ? CRC_REQUEST : NAK);
    }
}

// However the bytes of a 1K block are split on the line, a block whose rest
// comes within a tick is one block.
TEST_F(XmodemCrcTest, LargeBlockSplitAtEveryByteBoundary) {
    settings().crc = CrcAsk::on;
    std::string content = pattern(1024);
    std::string f = frame(1, content, 0x1A, CRC_1K);
    for (std::size_t k = 1; k < f.size(); ++k) {
        SCOPED_TRACE(k);
        fake.line.sent.clear();
        xfer.batch = false;
        fake.line.on_send = [&](FakeLine& line, unsigned char b) {
            Micros now = fake.clock.now();
            if (b == CRC_REQUEST) {
                line.receive(f.substr(0, k), now + LATENCY);
                line.receive(f.substr(k), now + LATENCY + TICK / 2);
            } else if (b == ACK && line.sent.size() == 2) {
                line.receive(std::string(1, EOT), now + LATENCY);
            }
        };
        char name[] = "split.bin";
        ASSERT_EQ(xm_recv_file(xfer, name), 1) << out();
        EXPECT_TRUE(read_file("split.bin") == content);
        EXPECT_EQ(fake.line.sent, (std::string{CRC_REQUEST, ACK, ACK}));
        fake.line.on_send = nullptr;
    }
}

TEST_F(XmodemCrcTest, LargeBlockWithOneBitOfItsCrcWrongIsSentAgain) {
    settings().crc = CrcAsk::on;
    std::string content = pattern(2048);
    Mangle flip = [](std::size_t step, int sending, const std::string& bytes) {
        std::string b = bytes;
        if (step == 1 && sending == 0) b.back() = static_cast<char>(b.back() ^ 0x04);
        return b;
    };
    ASSERT_EQ(receive_named("one.bin", file_steps(content, nullptr, CRC_1K), flip), 1);
    EXPECT_TRUE(read_file("one.bin") == content);
    EXPECT_NE(out().find("CRC error"), std::string::npos) << out();
    EXPECT_EQ(fake.line.sent, (std::string{CRC_REQUEST, ACK, NAK, ACK, ACK}));
}

// A sender that knows only the checksum form is asked three times with 'C',
// then with NAK, and its blocks are taken.
TEST_F(XmodemCrcTest, ThreeCrcRequestsThenNak) {
    settings().crc = CrcAsk::on;
    xfer.batch = false;
    std::vector<std::string> frames = data_frames("old sender");
    fake.line.on_send = [&](FakeLine& line, unsigned char b) {
        heard.push_back({fake.clock.now(), b});
        if (b == NAK && heard.size() == 4) line.receive(frames[0], fake.clock.now() + LATENCY);
        if (b == ACK) line.receive(std::string(1, EOT), fake.clock.now() + LATENCY);
    };
    char name[] = "old.bin";
    ASSERT_EQ(xm_recv_file(xfer, name), 1) << out();
    EXPECT_EQ(heard_bytes().substr(0, 4),
              std::string({CRC_REQUEST, CRC_REQUEST, CRC_REQUEST, NAK}));
    EXPECT_EQ(read_file("old.bin"), padded("old sender"));
}

TEST_F(XmodemCrcTest, NakTimeoutsWithoutABlockNameTheCrcSetting) {
    set_remote_user(1);
    xfer.batch = false;
    char name[] = "none.bin";
    EXPECT_EQ(xm_recv_file(xfer, name), 0);
    EXPECT_NE(out().find("the sender may want CRC (set crc on)"), std::string::npos) << out();
    set_remote_user(0);
}

struct InfoCase {
    const char* name;
    std::string info;  // what follows the name's zero byte
    bool has_length;
    std::uint64_t length;
    bool has_mtime;
    std::int64_t mtime;
};

TEST_F(XmodemCrcTest, FileInformationOfNameBlocks) {
    const InfoCase cases[] = {
        {"length_and_time", "300 14000000000", true, 300, true, 014000000000},
        {"length_only", "300", true, 300, false, 0},
        {"length_then_blank", "300 ", true, 300, false, 0},
        {"no_information", "", false, 0, false, 0},
        {"not_a_number", "abc 123", false, 0, false, 0},
        {"digits_then_letters", "12x", false, 0, false, 0},
        {"time_not_octal", "5 789", true, 5, false, 0},
        {"length_too_big", "99999999999999999999999", false, 0, false, 0},
        {"lrzsz_form", "4096 14567123456 100644 0 1 4096", true, 4096, true, 014567123456},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block = std::string("f.txt") + '\0' + c.info;
        block.resize(128, '\0');
        XmFileInfo info = xm_take_file_info(bytes_of(block), block.size());
        EXPECT_EQ(info.has_length, c.has_length);
        EXPECT_EQ(info.length, c.length);
        EXPECT_EQ(info.has_mtime, c.has_mtime);
        EXPECT_EQ(info.mtime, c.mtime);
    }
    // A name that fills the block leaves no room for information.
    std::string full(128, 'n');
    EXPECT_FALSE(xm_take_file_info(bytes_of(full), full.size()).has_length);
}

struct LengthCase {
    const char* name;
    std::string info;
    std::size_t stored;  // bytes kept of the 500 sent in 4 blocks (512)
};

// In batch mode a length that was sent cuts the file; one longer than what
// came keeps what came; without a valid length the whole blocks stay.
TEST_F(XmodemCrcTest, BatchReceiveCutsToTheLengthSent) {
    const LengthCase cases[] = {
        {"exact", "500 14000000000", 500},
        {"shorter", "200", 200},
        {"longer_than_data", "2000", 512},
        {"not_a_number", "five", 512},
        {"absent", "", 512},
        {"zero", "0", 0},
    };
    std::string content = pattern(500);
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        xfer.batch = true;
        received_batch_begin();  // each case a batch of its own
        std::string name_block = std::string("cut.bin") + '\0' + c.info;
        std::vector<Step> steps = {{frame(0, name_block, 0), true}};
        for (const Step& s : file_steps(content)) steps.push_back(s);
        ScriptedSender sender(fake.line, fake.clock, steps);
        sender.answers_crc = false;
        char name[XM_NAME_BUFFER] = "";
        ASSERT_EQ(xm_recv_file(xfer, name), 1) << out();
        std::string got = read_file("cut.bin");
        EXPECT_EQ(got.size(), c.stored);
        EXPECT_TRUE(got == padded(content).substr(0, c.stored));
        struct stat st {};
        ASSERT_EQ(stat(path("cut.bin").c_str(), &st), 0);
        if (c.info.find(' ') != std::string::npos) {
            EXPECT_EQ(st.st_mtime, 014000000000);
        }
        mdm_drain();
    }
}

// A 1K name block and 1K data blocks, as YMODEM senders may send them.
TEST_F(XmodemCrcTest, BatchOfLargeBlocksWithCrc) {
    settings().crc = CrcAsk::on;
    xfer.batch = true;
    std::string content = pattern(2500);
    std::string name_block = std::string("y.bin") + '\0' + "2500";
    std::vector<Step> steps = {{frame(0, name_block, 0, CRC_1K), true}};
    for (const Step& s : file_steps(content, nullptr, CRC_1K)) steps.push_back(s);
    ScriptedSender sender(fake.line, fake.clock, steps);
    char name[XM_NAME_BUFFER] = "";
    ASSERT_EQ(xm_recv_file(xfer, name), 1) << out();
    EXPECT_TRUE(read_file("y.bin") == content);
    EXPECT_EQ(sender.heard[0].byte, CRC_REQUEST);
    EXPECT_EQ(sender.heard[2].byte, CRC_REQUEST);  // after the name's ACK
}

struct SendCase {
    const char* name;
    char request;
    bool batch;
    BlockChoice block;
    bool crc;          // the blocks carry a CRC
    std::size_t size;  // the data bytes of the first block
};

// The start request and the block setting pick the form; NAK always gets the
// checksum form of 128-byte blocks.
TEST_F(XmodemCrcTest, SenderAnswersEachRequestInItsForm) {
    const SendCase cases[] = {
        {"nak_named", NAK, false, BlockChoice::large, false, 128},
        {"nak_batch", NAK, true, BlockChoice::automatic, false, 128},
        {"crc_named_auto", CRC_REQUEST, false, BlockChoice::automatic, true, 128},
        {"crc_batch_auto", CRC_REQUEST, true, BlockChoice::automatic, true, 1024},
        {"crc_batch_small", CRC_REQUEST, true, BlockChoice::small, true, 128},
        {"crc_named_large", CRC_REQUEST, false, BlockChoice::large, true, 1024},
    };
    std::string content = pattern(2500);
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings().block = c.block;
        ScriptedReceiver r(fake.line, fake.clock);
        r.after_answer = [&](bool, const std::string& bytes) {
            if (bytes.size() > 1 && bytes[1] == 0)
                fake.line.receive(std::string(1, c.request), fake.clock.now() + LATENCY);
        };
        r.start(c.request);
        ASSERT_EQ(send("s.bin", content, c.batch), 1) << out();
        std::size_t first = c.batch ? 1 : 0;
        ASSERT_GT(r.blocks.size(), first);
        EXPECT_EQ(r.blocks[first].size(), c.size);
        std::string data = r.data(first);
        EXPECT_TRUE(data.substr(0, content.size()) == content);
        if (c.size == 1024) {
            // 2500 bytes: two 1K blocks, then 452 bytes as four 128-byte ones.
            EXPECT_EQ(r.blocks.size(), first + 6);
            EXPECT_EQ(r.starts[first + 2], SOH);
        }
        fake.line.sent.clear();
        mdm_drain();
    }
}

// The file information follows the name while there is room for it; a
// name that fills the block goes without it.
TEST_F(XmodemCrcTest, FileInformationFitsTheNameBlock) {
    char text[8];
    EXPECT_EQ(xm_file_info(text, sizeof text, 123456789, 8), 7u);
    EXPECT_STREQ(text, "1234567");
    EXPECT_EQ(xm_file_info(text, 0, 1, 1), 0u);
    for (std::size_t length : {std::size_t{100}, std::size_t{126}, std::size_t{127}}) {
        SCOPED_TRACE(length);
        std::string long_name(length, 'n');
        ScriptedReceiver r(fake.line, fake.clock);
        r.after_answer = [&](bool, const std::string& bytes) {
            if (bytes.size() > 1 && bytes[1] == 0)
                fake.line.receive(std::string(1, NAK), fake.clock.now() + LATENCY);
        };
        r.start();
        ASSERT_EQ(send(long_name, "abc", true), 1) << out();
        ASSERT_FALSE(r.blocks.empty());
        const std::string& block = r.blocks[0];
        EXPECT_EQ(block.substr(0, length), long_name);
        EXPECT_EQ(block[length], '\0');
        XmFileInfo info = xm_take_file_info(bytes_of(block), block.size());
        if (length == 100) {
            EXPECT_TRUE(info.has_length);
            EXPECT_EQ(info.length, 3u);
        }
        mdm_drain();
    }
}

TEST_F(XmodemCrcTest, SenderNamesAZmodemReceiver) {
    ScriptedReceiver r(fake.line, fake.clock);
    fake.line.receive(std::string("**\x18"
                                  "B0100000023be50\r\n\x11"),
                      fake.clock.now() + LATENCY);
    EXPECT_EQ(send("z.bin", "zz", false), 0);
    EXPECT_NE(out().find("The receiver speaks ZMODEM: send with sz"), std::string::npos) << out();
    EXPECT_TRUE(r.blocks.empty());
}

// A request that waits when the send begins starts it at once; text that
// merely holds a 'C' is not taken for one, and of several requests the last
// counts.
TEST_F(XmodemCrcTest, SenderUsesARequestAlreadyWaiting) {
    struct WaitCase {
        const char* name;
        std::string waiting;
        bool at_once;
        bool crc;
    };
    const WaitCase cases[] = {
        {"nak", std::string(1, NAK), true, false},
        {"crc", std::string(1, CRC_REQUEST), true, true},
        {"crc_then_nak", std::string{CRC_REQUEST, CRC_REQUEST, NAK}, true, false},
        {"prompt_text", "C=>rb\r\n", false, false},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReceiver r(fake.line, fake.clock);
        r.crc = c.crc;
        fake.line.receive(c.waiting, fake.clock.now());
        fake.clock.now_ += 1000;
        mdm_ready();
        if (!c.at_once) r.start();
        Micros begun = fake.clock.now();
        ASSERT_EQ(send("w.bin", "waiting", false), 1) << out();
        ASSERT_FALSE(r.frame_times.empty());
        EXPECT_EQ(r.frame_times[0] - begun, c.at_once ? Micros{0} : LATENCY);
        EXPECT_EQ(r.blocks.size(), 1u);
    }
}

TEST_F(XmodemCrcTest, EstimatesCountTheFormUsed) {
    EXPECT_EQ(xm_estimate(1200, 10000), 78 * 11);
    EXPECT_EQ(xm_estimate(1200, 10000, {XmCheck::crc, 128}), 78 * 11);
    EXPECT_EQ(xm_estimate(300, 10240, {XmCheck::crc, 1024}), 10 * 343);
    EXPECT_EQ(xm_estimate(300, 1024 + 300, {XmCheck::crc, 1024}), 343 + 2 * 44);
}

// With a speed set, a receiver that asks for CRC gets the estimate of the
// blocks then sent; one that asks with NAK leaves the one already shown.
TEST_F(XmodemCrcTest, EstimateForTheFormTheReceiverAskedFor) {
    mdm_set_baud(300);
    settings().block = BlockChoice::large;
    ScriptedReceiver r(fake.line, fake.clock);
    r.start(CRC_REQUEST);
    ASSERT_EQ(send("e.bin", pattern(10240)), 1);
    EXPECT_NE(out().find(crlf("\n10240 bytes, 5 min 43.0 secs xmit time at 300 baud")),
              std::string::npos)
        << out();
    fake.screen.reset();
    ScriptedReceiver plain(fake.line, fake.clock);
    plain.start();
    ASSERT_EQ(send("e.bin", pattern(10240)), 1);
    EXPECT_EQ(out().find("xmit time"), std::string::npos) << out();
}

}  // namespace
}  // namespace zek
