// The Kermit receiver against a sender's packets laid on the fake line: a
// file too large for the disk refused in the answer to its attributes,
// packets that come ahead of their turn within the window, the names a
// sender gives, a file that ends short of its length, and a damaged packet
// asked for again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "transfer/kermit/encoding.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/packet.h"
#include "transfer/kermit/receive.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

// One packet of the sender, checked by type 1 (the sender asks for it).
std::string packet(int seq, char type, const std::string& data) {
    KPacket p;
    // The number must follow on from the packet before it, as each test numbers its stream by
    // hand; Kermit counts them from 0 to 63.
    p.seq = seq;
    p.type = static_cast<unsigned char>(type);
    // The data goes in as given, with no quoting. Short printable text such as "abc" can be passed
    // as it is, while file names go through encoded() first.
    p.data.assign(data.begin(), data.end());
    std::vector<unsigned char> out;
    kermit_encode_packet(p, KCheck::one, 0, 0, '\r', out);
    return std::string(out.begin(), out.end());
}

// The sender's Send-Init: block check 1, no repeat counts, with sliding
// windows of 8 and attributes.
std::string send_init() {
    KInit k;
    k.windows = k.attributes = true;
    k.window = 8;
    std::vector<unsigned char> d = kermit_init_encode(k);
    return packet(0, 'S', std::string(d.begin(), d.end()));
}

// Quotes text with the default prefixes, so a control character such as the 0x01 in a name travels
// as printable characters and is restored by the receiver.
std::string encoded(const std::string& text) {
    std::vector<unsigned char> f = kermit_encode_text(KQuoting{}, text, 90);
    return std::string(f.begin(), f.end());
}

// An attribute is its tag, the count of its characters plus 32 as one printable character, then
// the characters. For "9" this gives 1!9, since 1 + 32 is the code of the exclamation mark.
std::string length_attribute(const std::string& digits) {
    return "1" + std::string(1, static_cast<char>(kermit_tochar(static_cast<int>(digits.size())))) +
           digits;
}

// The program's answers as "TYPE SEQ DATA" each, the Send-Init's data left out.
std::vector<std::string> answers(const std::string& sent) {
    std::vector<std::string> seen;
    KFrameReader reader;
    bool init_answered = false;
    for (unsigned char c : sent) {
        if (!reader.feed(c)) continue;
        KPacket p;
        // A frame that fails its check is passed over, so a garbled answer shows up as a missing
        // entry in the list.
        if (kermit_decode_frame(reader.frame(), KCheck::one, p) != KDecode::ok) continue;
        std::string data(p.data.begin(), p.data.end());
        // The flag is tested before it is set below, so just the first Y loses its data. An N sent
        // earlier, such as "N 0", leaves the flag alone.
        if (p.type == 'Y' && !init_answered) data.clear();
        init_answered = init_answered || p.type == 'Y';
        seen.push_back(std::string(1, static_cast<char>(p.type)) + " " + std::to_string(p.seq) +
                       (data.empty() ? "" : " " + data));
    }
    return seen;
}

class KermitReceiveTest : public xmtest::TransferTest {
  protected:
    KermitReceiveTest() { fake.keyboard.interactive_ = false; }
    // The whole stream is on the line before the receiver starts, so the sender cannot react to
    // answers. Each test must already include what a real sender would send in reply, such as a
    // repeated packet or an end marked D.
    bool receive(const std::string& stream) {
        fake.line.receive(stream);
        counts = KReceiveCounts{};
        return kermit_receive(KReceiveOptions{}, counts);
    }
    bool exists(const std::string& name) const {
        struct stat st {};
        return stat(path(name).c_str(), &st) == 0;
    }
    KReceiveCounts counts;
};

TEST_F(KermitReceiveTest, FileLargerThanTheDiskIsRefusedByItsAttributes) {
    // Eighteen nines still fit a signed 64-bit number, so the refusal comes from the size and not
    // from a failed conversion. The sender then sends no data and closes the file with D, for
    // discard.
    std::string stream = send_init() + packet(1, 'F', encoded("huge.bin")) +
                         packet(2, 'A', length_attribute("999999999999999999")) +
                         packet(3, 'Z', "D") + packet(4, 'B', "");
    // A refused file counts as skipped, and the session as a whole still succeeds.
    EXPECT_TRUE(receive(stream));
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(answers(fake.line.sent),
              (std::vector<std::string>{"N 0", "Y 0", "Y 1 huge.bin", "Y 2 N1", "Y 3", "Y 4"}));
    EXPECT_NE(fake.screen.all.find("`huge.bin' does not fit the disk: refused"), std::string::npos);
    EXPECT_FALSE(exists("huge.bin"));
    // Nothing may be left under the temporary name either.
    EXPECT_FALSE(exists("huge.bin.part"));
}

TEST_F(KermitReceiveTest, PacketsAheadOfTheirTurnAreHeldUntilTheGapIsFilled) {
    // Data packet 5 comes before 4. The three parts of 3 bytes make up the 9 announced, so the
    // file is complete only if "ghi" was kept and written after "def".
    std::string stream = send_init() + packet(1, 'F', encoded("w.bin")) +
                         packet(2, 'A', length_attribute("9")) + packet(3, 'D', "abc") +
                         packet(5, 'D', "ghi") + packet(4, 'D', "def") + packet(6, 'Z', "") +
                         packet(7, 'B', "");
    EXPECT_TRUE(receive(stream));
    EXPECT_EQ(counts.received, 1);
    EXPECT_EQ(read_file("w.bin"), "abcdefghi");
    // Packet 5 is answered as it comes, and 4 asked for once.
    std::vector<std::string> got = answers(fake.line.sent);
    std::vector<std::string> expected = {"N 0", "Y 0", "Y 1 w.bin", "Y 2",
                                         "Y 3", "Y 5", "N 4",       "Y 4"};
    // Stops the test here if answers are missing, because the slice of 8 below would run past the
    // end.
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 8), expected);
}

TEST_F(KermitReceiveTest, NamesKeepTheirLastPartAndControlsAreRefused) {
    // Sequence numbers run on from one file to the next, so the second name is packet 4. Its data
    // packet 5 is answered with X, and the sender's D in packet 6 follows from that.
    std::string stream = send_init() + packet(1, 'F', encoded("../up/evil.txt")) +
                         packet(2, 'D', "one") + packet(3, 'Z', "") +
                         packet(4, 'F', encoded("bad\x01name")) + packet(5, 'D', "two") +
                         packet(6, 'Z', "D") + packet(7, 'B', "");
    EXPECT_TRUE(receive(stream));
    EXPECT_EQ(read_file("evil.txt"), "one");
    EXPECT_EQ(counts.received, 1);
    EXPECT_EQ(counts.skipped, 1);
    std::vector<std::string> got = answers(fake.line.sent);
    EXPECT_NE(std::find(got.begin(), got.end(), "Y 5 X"), got.end());  // no more of this file
    EXPECT_NE(fake.screen.all.find("Refused `bad?name': not a name for a file here"),
              std::string::npos);
}

TEST_F(KermitReceiveTest, FileShortOfItsLengthIsNotPutInPlace) {
    write_file("s.bin", "old");
    std::string stream = send_init() + packet(1, 'F', encoded("s.bin")) +
                         packet(2, 'A', length_attribute("10")) + packet(3, 'D', "12345") +
                         packet(4, 'Z', "") + packet(5, 'B', "");
    // The receive() helper passes default options, so this test calls the receiver itself. With
    // overwrite set, the old content has to survive because of the short length alone.
    KReceiveOptions options;
    options.overwrite = true;
    fake.line.receive(stream);
    // Packet 4 ends the file normally, without D, so the missing 5 bytes make this a failure and
    // not a skipped file.
    EXPECT_FALSE(kermit_receive(options, counts));
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(read_file("s.bin"), "old");
    EXPECT_NE(fake.screen.all.find("5 bytes arrived of 10 announced: not put in place"),
              std::string::npos);
}

TEST_F(KermitReceiveTest, DamagedPacketIsAskedForAgain) {
    std::string good = packet(2, 'D', "data");
    std::string bad = good;
    // Bytes 0 to 3 are the start mark, length, sequence and type, so byte 5 is the first "a" of
    // "data", turned from 0x61 into 0x60. The length is intact and the frame still ends where it
    // should, but the check no longer matches.
    bad[5] ^= 0x01;
    std::string stream = send_init() + packet(1, 'F', encoded("d.bin")) + bad + good +
                         packet(3, 'Z', "") + packet(4, 'B', "");
    EXPECT_TRUE(receive(stream));
    EXPECT_EQ(read_file("d.bin"), "data");
    std::vector<std::string> got = answers(fake.line.sent);
    // Skips "N 0" and "Y 0" from the opening exchange and compares the three answers that follow.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.begin() + 5),
              (std::vector<std::string>{"Y 1 d.bin", "N 2", "Y 2"}));
}

}  // namespace
}  // namespace zek
