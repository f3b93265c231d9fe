// The ZMODEM sender against a receiver scripted on the fake line, one that
// has no full duplex and a buffer of 2048 bytes: the sender ends every 2048
// bytes with ZCRCW and sends nothing more until the ZACK has come.
#include <gtest/gtest.h>

#include <map>

#include "platform/files.h"
#include "transfer/zmodem/frames.h"
#include "transfer/zmodem/send.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

// What the program has sent so far, for the decoder; a read past it is a
// timeout, so that an unfinished frame is tried again with more bytes.
class SentBytes : public ZInput {
  public:
    explicit SentBytes(const std::string& bytes) : bytes_(bytes) {}
    std::size_t given = 0;

  protected:
    long fill(unsigned char* buf, std::size_t max, bool) override {
        std::size_t n = std::min(max, bytes_.size() - given);
        if (n == 0) return ZIN_TIMEOUT;
        std::copy_n(bytes_.data() + given, n, buf);
        given += n;
        return static_cast<long>(n);
    }

  private:
    const std::string& bytes_;
};

class HalfDuplexReceiver {
  public:
    HalfDuplexReceiver(FakeLine& line, FakeClock& clock) : line_(line), clock_(clock) {
        line_.on_send = [this](FakeLine&, unsigned char b) { take(b); };
    }
    std::string data;         // the file's data as received
    std::string info;         // the last ZFILE subpacket
    std::uint32_t since = 0;  // data bytes since the last ZCRCW
    std::uint32_t most = 0;   // the most data between two ZCRCWs
    int waits = 0;            // ZCRCWs answered
    bool early = false;       // data came while a ZACK was due
    bool finished = false;    // ZFIN seen
    // When not 0: the segment that reaches this many bytes is refused once
    // (ZRPOS at its start), and the ZRPOS comes again as the restart arrives,
    // as one the receiver sent before it saw the restart.
    std::uint32_t refuse_at = 0;
    std::map<std::uint32_t, int> frames_at;  // ZDATA headers by position

  private:
    static constexpr Micros LATENCY = 1000;
    void reply(const ZHeader& h) {
        ZOutput out;
        out.hex_header(h);
        line_.receive(std::string(out.bytes().begin(), out.bytes().end()), clock_.now() + LATENCY);
    }
    void take(unsigned char b) {
        got_ += static_cast<char>(b);
        bool flow = b == 0x11 || b == 0x13;
        if (clock_.now() < ack_due_ && !flow) early = true;
        for (;;) {
            SentBytes in(got_);
            in.given = at_;
            std::size_t before = at_;
            if (!step(in)) return;
            at_ = in.given - in.buffered();
            if (at_ == before) return;
        }
    }
    // One frame or subpacket from what was sent; false when it is not whole yet.
    bool step(SentBytes& in) {
        if (in_data_ || in_info_) return subpacket(in);
        ZHeader h;
        bool crc32 = false;
        if (zm_read_header(in, h, &crc32) != ZRead::ok) return false;
        crc32_ = crc32;
        if (h.type == ZType::ZRQINIT) {
            ZHeader r = ZHeader::flags(ZType::ZRINIT, CANFC32);
            r.p[0] = 0x00;
            r.p[1] = 0x08;  // 2048 bytes of buffer
            reply(r);
        } else if (h.type == ZType::ZFILE) {
            in_info_ = true;
        } else if (h.type == ZType::ZDATA) {
            in_data_ = true;
            frames_at[h.pos()]++;
            data.resize(std::min<std::size_t>(data.size(), h.pos()));
            if (refused_ && h.pos() == refused_at_) {
                refused_ = false;
                reply(ZHeader::at(ZType::ZRPOS, refused_at_));
            }
        } else if (h.type == ZType::ZEOF) {
            reply(ZHeader::flags(ZType::ZRINIT, CANFC32));
        } else if (h.type == ZType::ZFIN) {
            finished = true;
            reply(ZHeader::at(ZType::ZFIN, 0));
        }
        return true;
    }
    bool subpacket(SentBytes& in) {
        unsigned char buf[ZM_SUBPACKET_MAX];
        std::size_t size = 0;
        ZEnd end;
        if (zm_read_subpacket(in, crc32_, buf, sizeof buf, size, end) != ZRead::ok) return false;
        if (in_info_) {
            in_info_ = false;
            info.assign(reinterpret_cast<char*>(buf), size);
            reply(ZHeader::at(ZType::ZRPOS, 0));
            return true;
        }
        data.append(reinterpret_cast<char*>(buf), size);
        since += static_cast<std::uint32_t>(size);
        if (end == ZEnd::ZCRCW && refuse_at != 0 && data.size() >= refuse_at) {
            refuse_at = 0;
            refused_ = true;
            refused_at_ = static_cast<std::uint32_t>(data.size() - since);
            since = 0;
            in_data_ = false;
            reply(ZHeader::at(ZType::ZRPOS, refused_at_));
            return true;
        }
        if (end == ZEnd::ZCRCW) {
            most = std::max(most, since);
            since = 0;
            ++waits;
            ack_due_ = clock_.now() + LATENCY;
            reply(ZHeader::at(ZType::ZACK, static_cast<std::uint32_t>(data.size())));
        }
        if (end == ZEnd::ZCRCW || end == ZEnd::ZCRCE) in_data_ = false;
        return true;
    }
    FakeLine& line_;
    FakeClock& clock_;
    std::string got_;       // every byte the program sent
    std::size_t at_ = 0;    // where the next frame begins in it
    bool crc32_ = false;    // the last header's CRC kind
    bool in_info_ = false;  // a ZFILE subpacket comes next
    bool in_data_ = false;  // data subpackets come next
    Micros ack_due_ = 0;    // when the last ZACK reaches the sender
    bool refused_ = false;  // a segment was refused; its second ZRPOS is still to come
    std::uint32_t refused_at_ = 0;
};

class ZmodemSendTest : public xmtest::TransferTest {
  protected:
    ZmodemSendTest() { fake.keyboard.interactive_ = false; }
};

// A file older than 1970 has no time the far end could read: it is
// announced with a time of 0, which means none, not with the time wrapped
// into a huge number.
TEST_F(ZmodemSendTest, FileFromBefore1970IsAnnouncedWithoutATime) {
    write_file("old.txt", "old");
    ASSERT_TRUE(file_set_mtime("old.txt", -86400));
    HalfDuplexReceiver receiver(fake.line, fake.clock);
    zm_send_begin({});
    EXPECT_EQ(zm_send_file("old.txt"), ZFileResult::done);
    EXPECT_TRUE(zm_send_end());
    std::string numbers = receiver.info.substr(receiver.info.find('\0') + 1);
    EXPECT_EQ(numbers.substr(0, 4), "3 0 ") << numbers;
}

TEST_F(ZmodemSendTest, HalfDuplexReceiverGetsZcrcwAtEachBufferEnd) {
    std::string content = xmtest::padded(std::string(9000, 'h')) + "\x18\x11tail";
    write_file("f.bin", content);
    HalfDuplexReceiver receiver(fake.line, fake.clock);
    zm_send_begin({});
    EXPECT_EQ(zm_send_file("f.bin"), ZFileResult::done);
    EXPECT_TRUE(zm_send_end());
    EXPECT_TRUE(receiver.data == content) << receiver.data.size() << " " << out();
    EXPECT_TRUE(receiver.finished);
    EXPECT_LE(receiver.most, 2048u);
    EXPECT_GE(receiver.waits, 4);
    EXPECT_FALSE(receiver.early);
}

// A ZRPOS for the position the stream was just restarted at, before the
// receiver acknowledged anything beyond it, is not a new request: the
// stream is restarted once, not cut again.
TEST_F(ZmodemSendTest, RepeatedZrposRestartsTheStreamOnce) {
    std::string content = xmtest::padded(std::string(9000, 'r'));
    write_file("r.bin", content);
    HalfDuplexReceiver receiver(fake.line, fake.clock);
    receiver.refuse_at = 4096;
    zm_send_begin({});
    EXPECT_EQ(zm_send_file("r.bin"), ZFileResult::done) << out();
    EXPECT_TRUE(zm_send_end());
    EXPECT_TRUE(receiver.data == content) << receiver.data.size();
    EXPECT_EQ(receiver.frames_at[2048], 2);  // the first frame there and the restart
}

}  // namespace
}  // namespace zek
