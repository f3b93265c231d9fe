// The Kermit sender against a receiver scripted on the fake line: with a
// window agreed, a NAK brings back the packet it names and the file still
// arrives whole; a receiver that asks for no more of a file gets its end
// marked discard; one that never answers ends the send with an error packet.
#include <gtest/gtest.h>

#include <map>

#include "transfer/kermit/encoding.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/packet.h"
#include "transfer/kermit/send.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

// Answers every packet of the program with an ACK (the Send-Init with its
// own: block check 3, long packets of 2000, a window of 8, attributes),
// or with what `reply` says for it.
class ScriptedReceiver {
  public:
    ScriptedReceiver(FakeLine& line, FakeClock& clock) : line_(line), clock_(clock) {
        line_.on_send = [this](FakeLine&, unsigned char b) { take(b); };
    }
    // The answer's type and data for a packet; type 0: the plain ACK.
    std::function<std::pair<char, std::string>(const KPacket& p, int seen)> reply;
    std::map<int, std::string> data;   // the decoded data of each D, by sequence
    std::vector<std::string> packets;  // "TYPE SEQ" of each packet from the program
    std::string last_z_data;           // the data of the last Z packet
    std::vector<Micros> times;         // when each packet came
    KQuoting quoting{'#', 0, '~'};

  private:
    void take(unsigned char b) {
        if (!reader_.feed(b)) return;
        KPacket p;
        KCheck check = packets.empty() ? KCheck::one : KCheck::three;
        if (kermit_decode_frame(reader_.frame(), check, p) != KDecode::ok) return;
        packets.push_back(std::string(1, static_cast<char>(p.type)) + " " + std::to_string(p.seq));
        times.push_back(clock_.now());
        if (p.type == 'Z') last_z_data.assign(p.data.begin(), p.data.end());
        int seen = ++count_[std::string(1, static_cast<char>(p.type)) + std::to_string(p.seq)];
        std::pair<char, std::string> r{0, ""};
        if (reply) r = reply(p, seen);
        if (p.type == 'D' && r.first == 0) {
            std::vector<unsigned char> out;
            kermit_decode_data(quoting, p.data.data(), p.data.size(), out);
            data[p.seq] = std::string(out.begin(), out.end());
        }
        KPacket a;
        a.seq = p.seq;
        a.type = r.first ? static_cast<unsigned char>(r.first) : 'Y';
        if (p.type == 'S') {
            KInit k;
            k.chkt = 3;
            k.rept = '~';
            k.qbin = 'N';
            k.long_packets = k.windows = k.attributes = true;
            k.window = 8;
            k.maxlx = 2000;
            a.data = kermit_init_encode(k);
        } else {
            a.data.assign(r.second.begin(), r.second.end());
        }
        std::vector<unsigned char> out;
        kermit_encode_packet(a, p.type == 'S' ? KCheck::one : KCheck::three, 0, 0, '\r', out);
        line_.receive(std::string(out.begin(), out.end()), clock_.now() + 1000);
    }
    FakeLine& line_;
    FakeClock& clock_;
    KFrameReader reader_;
    std::map<std::string, int> count_;
};

class KermitSendTest : public xmtest::TransferTest {
  protected:
    KermitSendTest() { fake.keyboard.interactive_ = false; }
    bool send(const std::string& name, const std::string& content, KFileResult& result) {
        write_file(name, content);
        KSendState s;
        kermit_send_begin(s);
        result = kermit_send_file(s, name.c_str());
        return kermit_send_end(s);
    }
    // The D packets' data in sequence order.
    static std::string joined(const ScriptedReceiver& r) {
        std::string all;
        for (const auto& [seq, d] : r.data) all += d;
        return all;
    }
};

TEST_F(KermitSendTest, NakInTheWindowBringsBackThatPacket) {
    ScriptedReceiver r(fake.line, fake.clock);
    r.reply = [](const KPacket& p, int seen) -> std::pair<char, std::string> {
        if (p.type == 'D' && p.seq == 5 && seen == 1) return {'N', ""};
        return {0, ""};
    };
    std::string content = xmtest::varied_bytes(20000, 7, 1);
    KFileResult result;
    EXPECT_TRUE(send("w.bin", content, result));
    EXPECT_EQ(result, KFileResult::sent);
    EXPECT_EQ(joined(r), content);
    EXPECT_EQ(std::count(r.packets.begin(), r.packets.end(), "D 5"), 2);
    // The window's packets went together, before the first answer came back.
    ASSERT_EQ(r.packets[3], "D 3");
    ASSERT_EQ(r.packets[10], "D 10");
    EXPECT_EQ(r.times[3], r.times[10]);
}

TEST_F(KermitSendTest, ReceiverAskingForNoMoreOfTheFileGetsADiscard) {
    ScriptedReceiver r(fake.line, fake.clock);
    r.reply = [](const KPacket& p, int) -> std::pair<char, std::string> {
        if (p.type == 'D') return {'Y', "X"};
        return {0, ""};
    };
    KFileResult result;
    EXPECT_TRUE(send("x.bin", xmtest::varied_bytes(50000, 7, 2), result));
    EXPECT_EQ(result, KFileResult::skipped);
    EXPECT_NE(fake.screen.all.find("`x.bin' skipped by the receiver"), std::string::npos);
    // The end of the file says discard, and the batch ends.
    auto z = std::find_if(r.packets.begin(), r.packets.end(),
                          [](const std::string& t) { return t[0] == 'Z'; });
    ASSERT_NE(z, r.packets.end());
    EXPECT_EQ(r.last_z_data, "D");
    EXPECT_EQ(r.packets.back()[0], 'B');
}

TEST_F(KermitSendTest, SilentReceiverEndsTheSendWithAnErrorPacket) {
    write_file("q.bin", "data");
    KSendState s;
    kermit_send_begin(s);
    EXPECT_EQ(kermit_send_file(s, "q.bin"), KFileResult::failed);
    EXPECT_FALSE(kermit_send_end(s));
    EXPECT_NE(fake.screen.all.find("Too many retries"), std::string::npos);
    // Ten tries of the Send-Init, then the error packets.
    KFrameReader reader;
    std::vector<char> types;
    for (unsigned char c : fake.line.sent)
        if (reader.feed(c)) types.push_back(static_cast<char>(reader.frame()[2]));
    EXPECT_EQ(std::count(types.begin(), types.end(), 'S'), KERMIT_RETRIES);
    EXPECT_EQ(types.back(), 'E');
}

}  // namespace
}  // namespace zek
