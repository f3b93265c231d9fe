// The ZMODEM receiver against a sender's whole stream laid on the fake line:
// what a ZFILE's length and name do to the file stored, existing files kept
// or replaced, the time applied, and damage that must not count as received.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "progress_format.h"
#include "transfer/zmodem/commands.h"
#include "transfer/zmodem/frames.h"
#include "transfer/zmodem/receive.h"
#include "transfer/zmodem/send.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

// What one scripted sender says: the ZFILE subpacket and the data it sends.
struct Offer {
    std::string info;     // name NUL numbers
    std::string content;  // the data, whatever the length says
    bool crc32 = true;
};

std::string offer_info(const std::string& name, const std::string& numbers) {
    return name + std::string(1, '\0') + numbers + std::string(1, '\0');
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The sender's side of a session with one file, as it goes out when the
// receiver asks for the file from its start (or from `from`, a resume).
std::string sender_stream(const Offer& o, std::uint32_t from = 0) {
    ZOutput out;
    out.bin_header(ZHeader::flags(ZType::ZFILE, 1), o.crc32);
    out.subpacket(bytes(o.info), o.info.size(), ZEnd::ZCRCW, o.crc32);
    out.bin_header(ZHeader::at(ZType::ZDATA, from), o.crc32);
    for (std::size_t at = 0;; at += ZM_SUBPACKET) {
        std::size_t n = std::min(ZM_SUBPACKET, o.content.size() - at);
        bool last = at + n >= o.content.size();
        out.subpacket(bytes(o.content) + at, n, last ? ZEnd::ZCRCE : ZEnd::ZCRCG, o.crc32);
        if (last) break;
    }
    out.bin_header(ZHeader::at(ZType::ZEOF, from + static_cast<std::uint32_t>(o.content.size())),
                   o.crc32);
    out.hex_header(ZHeader::at(ZType::ZFIN, 0));
    out.raw(bytes("OO"), 2);
    return std::string(out.bytes().begin(), out.bytes().end());
}

class ZmodemReceiveTest : public xmtest::TransferTest {
  protected:
    ZmodemReceiveTest() { fake.keyboard.interactive_ = false; }
    bool receive(const std::string& stream, ZReceiveOptions options = {}) {
        fake.line.receive(stream);
        counts = ZReceiveCounts{};
        return zm_receive(options, counts);
    }
    ZReceiveCounts counts;
};

TEST_F(ZmodemReceiveTest, FileArrivesWithItsTimeInEitherCrc) {
    for (bool crc32 : {true, false}) {
        SCOPED_TRACE(crc32);
        std::string content = std::string(2500, 'z') + "\x18\x11\x13\xff";
        std::remove(path("f.bin").c_str());
        EXPECT_TRUE(receive(
            sender_stream({offer_info("f.bin", "2504 13600000000 100644"), content, crc32})));
        EXPECT_EQ(counts.received, 1);
        EXPECT_EQ(read_file("f.bin"), content);
        struct stat st {};
        ASSERT_EQ(stat(path("f.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 013600000000);
    }
}

// A ZFILE whose length lies: no more than it announces is stored; a file
// that ends short of it is reported and not put in place, what came kept
// beside the name for a resume.
TEST_F(ZmodemReceiveTest, LyingLengthCutsOrIsReported) {
    std::string content = xmtest::padded(std::string(3000, 'q'));
    EXPECT_TRUE(receive(sender_stream({offer_info("long", "100"), content})));
    EXPECT_EQ(read_file("long"), content.substr(0, 100));
    EXPECT_NE(out().find("`long': data beyond the announced 100 bytes dropped"), std::string::npos);
    write_file("short", "mine");
    ZReceiveOptions overwrite;
    overwrite.overwrite = true;
    receive(sender_stream({offer_info("short", "5000"), content}), overwrite);
    EXPECT_EQ(counts.received, 0);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(read_file("short"), "mine");
    EXPECT_EQ(read_file("short.part"), content);
    EXPECT_NE(out().find("`short': 3072 bytes arrived of 5000 announced"), std::string::npos);
    EXPECT_NE(out().find("`short' is short: not put in place"), std::string::npos);
}

// A resume in place appends to the file of that name: never to one the user
// may not write.
TEST_F(ZmodemReceiveTest, ResumeInPlaceLeavesAReadOnlyFileAlone) {
    write_file("ro.txt", "AAAA");
    ASSERT_EQ(chmod(path("ro.txt").c_str(), 0444), 0);
    ZReceiveOptions resume;
    resume.resume = true;
    receive(sender_stream({offer_info("ro.txt", "12"), "AAAAINJECTED"}, 4), resume);
    EXPECT_EQ(counts.received, 0);
    EXPECT_EQ(read_file("ro.txt"), "AAAA");
    chmod(path("ro.txt").c_str(), 0644);
}

TEST_F(ZmodemReceiveTest, NameWithAPathLandsHereByItsBaseName) {
    EXPECT_TRUE(receive(sender_stream({offer_info("../../etc/evil", "4"), "evil"})));
    EXPECT_EQ(listing(), std::vector<std::string>{"evil"});
    EXPECT_TRUE(receive(sender_stream({offer_info("sub/..", "4"), "dots"})));
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_NE(out().find("Refused `..': not a name for a file here"), std::string::npos);
    EXPECT_EQ(listing(), std::vector<std::string>{"evil"});
}

TEST_F(ZmodemReceiveTest, ExistingFileIsKeptUnlessOverwriteIsAsked) {
    write_file("have", "mine");
    EXPECT_TRUE(receive(sender_stream({offer_info("have", "6"), "theirs"})));
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(read_file("have"), "mine");
    EXPECT_NE(out().find("`have' exists: skipped (rz -y replaces, rz -r resumes)"),
              std::string::npos);
    // The sender was told to skip it.
    EXPECT_NE(fake.line.sent.find("**\x18"
                                  "B05"),
              std::string::npos);
    ZReceiveOptions overwrite;
    overwrite.overwrite = true;
    EXPECT_TRUE(receive(sender_stream({offer_info("have", "6"), "theirs"}), overwrite));
    EXPECT_EQ(read_file("have"), "theirs");
}

// A damaged subpacket that is never sent again: the file is not reported
// received, and what it holds is a true beginning of the data.
TEST_F(ZmodemReceiveTest, DamageWithoutARepeatIsNotReceived) {
    std::string content = xmtest::padded(std::string(5000, 'd'));
    std::string stream = sender_stream({offer_info("bad", "5120"), content});
    stream[stream.size() / 2] ^= 0x01;
    EXPECT_FALSE(receive(stream));
    EXPECT_EQ(counts.received, 0);
    EXPECT_EQ(counts.failed, 1);
    // What arrived is kept beside the name, for a resume to go on from.
    std::string kept = read_file("bad.part");
    EXPECT_LT(kept.size(), content.size());
    EXPECT_EQ(kept, content.substr(0, kept.size()));
    EXPECT_FALSE(exists("bad"));
    EXPECT_NE(out().find("rz -r resumes it"), std::string::npos);
}

// rz -y that fails leaves the file it was to replace exactly as it was; a
// resume then goes on from the partial file and puts the whole in place.
TEST_F(ZmodemReceiveTest, FailedReplaceLeavesTheFileAndResumeCompletesIt) {
    write_file("have", "mine");
    std::string content = xmtest::padded(std::string(5000, 'n'));
    std::string stream = sender_stream({offer_info("have", "5120"), content});
    stream[stream.size() / 2] ^= 0x01;
    ZReceiveOptions overwrite;
    overwrite.overwrite = true;
    EXPECT_FALSE(receive(stream, overwrite));
    EXPECT_EQ(read_file("have"), "mine");
    std::string kept = read_file("have.part");
    ASSERT_GT(kept.size(), 0u);
    EXPECT_EQ(kept, content.substr(0, kept.size()));
    ZReceiveOptions resume;
    resume.resume = true;
    Offer rest{offer_info("have", "5120"), content.substr(kept.size())};
    std::string again = sender_stream(rest, static_cast<std::uint32_t>(kept.size()));
    fake.screen.reset();
    fake.line.receive(again);
    counts = ZReceiveCounts{};
    EXPECT_TRUE(zm_receive(resume, counts)) << out();
    EXPECT_NE(out().find("Resuming `have' at " + std::to_string(kept.size())), std::string::npos);
    EXPECT_EQ(read_file("have"), content);
    EXPECT_FALSE(exists("have.part"));
}

// What terminal mode shows of the bytes as the watch lets them pass, and the
// last header start they made.
struct Watched {
    std::string shown;
    ZAutoStart start = ZAutoStart::none;
};

Watched watch(const std::string& bytes) {
    Watched w;
    for (char b : bytes) {
        ZWatchStep step = zm_autostart_step(static_cast<unsigned char>(b));
        w.shown.append(reinterpret_cast<const char*>(zm_autostart_released()), step.released);
        if (step.shown) w.shown += b;
        if (step.start != ZAutoStart::none) w.start = step.start;
    }
    return w;
}

// The header bytes that start a session never reach the screen, nor does the
// rest of a ZRINIT's header; anything that only looks like a start at first
// is shown whole, in order.
TEST(ZmodemAutoStart, HeaderStartsAreToldAndKeptOffTheScreen) {
    struct Case {
        const char* name;
        std::string bytes;
        ZAutoStart last;
        std::string shown;
    };
    const Case cases[] = {
        // (the rest of its header is left on the line for the receive)
        {"far end sends", "rz\r**\x18" "B00", ZAutoStart::far_sends, "rz\r"},
        {"far end receives", "rz waiting to receive.**\x18" "B0100000023be50\r\x8a\x11ok",
         ZAutoStart::far_receives, "rz waiting to receive.ok"},
        {"three pads", "***\x18" "B00", ZAutoStart::far_sends, "*"},
        {"another type", "**\x18" "B02", ZAutoStart::none, "**\x18" "B02"},
        {"broken", "**\x18" "xB00", ZAutoStart::none, "**\x18" "xB00"},
        {"pads in text", "a * b ** c ***", ZAutoStart::none, "a * b ** c *"},
        {"a new start after a broken one", "*\x18*\x18" "B00", ZAutoStart::far_sends,
         "*\x18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zm_autostart_reset();
        Watched w = watch(c.bytes);
        EXPECT_EQ(w.start, c.last);
        EXPECT_EQ(w.shown, c.shown);
    }
    // Pads at the end of what came are shown before a sleep, and still count.
    zm_autostart_reset();
    EXPECT_EQ(watch("x**").shown, "x");
    ASSERT_EQ(zm_autostart_release_pads(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zm_autostart_released()), 2), "**");
    Watched rest = watch("\x18" "B00");
    EXPECT_EQ(rest.start, ZAutoStart::far_sends);
    EXPECT_EQ(rest.shown, "");
}

// The stop key ends a wait for the far end: the cancel sequence goes out.
class ZmodemStopTest : public xmtest::TransferTest {};

TEST_F(ZmodemStopTest, StopKeyCancelsAReceiveAndASend) {
    fake.keyboard.type_key(31, 3000000);
    ZReceiveCounts counts;
    EXPECT_FALSE(zm_receive({}, counts));
    EXPECT_NE(out().find("Cancelled\r\n"), std::string::npos);
    EXPECT_NE(fake.line.sent.find(std::string(8, '\x18') + std::string(8, '\b')),
              std::string::npos);
    fake.line.sent.clear();
    fake.screen.reset();
    write_file("f", "data");
    fake.keyboard.type_key(31, fake.clock.now() + 3000000);
    zm_send_begin({});
    EXPECT_EQ(zm_send_file("f"), ZFileResult::failed);
    EXPECT_NE(out().find("Cancelled\r\n"), std::string::npos);
    EXPECT_NE(fake.line.sent.find(std::string(8, '\x18')), std::string::npos);
}

}  // namespace
}  // namespace zek

namespace zek {
namespace {

// A ZMODEM receive shows the progress line of every protocol: the stream
// comes 4 KiB every 20 ms, so the line is rewritten about ten times a second.
TEST_F(ZmodemReceiveTest, ProgressIsTheOneLineOfEveryProtocol) {
    std::string content = xmtest::varied_bytes(256 * 1024, 7, 3);
    std::string stream = sender_stream({offer_info("p.bin", "262144 0 100644"), content});
    Micros at = fake.clock.now();
    for (std::size_t i = 0; i < stream.size(); i += 4096, at += 20000)
        fake.line.receive(stream.substr(i, 4096), at);
    counts = ZReceiveCounts{};
    ASSERT_TRUE(zm_receive({}, counts));
    EXPECT_EQ(read_file("p.bin"), content);
    std::size_t from = out().find("Receiving `p.bin', 262144 bytes\r\n");
    ASSERT_NE(from, std::string::npos) << out();
    std::vector<std::string> states = progresstest::line_states(out(), from);
    ASSERT_GE(states.size(), 5u) << out();
    for (std::size_t i = 0; i + 1 < states.size(); ++i)
        EXPECT_TRUE(std::regex_match(states[i], progresstest::LINE)) << states[i];
    EXPECT_TRUE(std::regex_match(states.back(), progresstest::SUMMARY)) << states.back();
    EXPECT_EQ(states.back().substr(0, 17), "p.bin  256.0 KiB ");
    // No first-sample burst: every rate shown is near the 200 KiB/s that came.
    for (std::size_t i = 0; i + 1 < states.size(); ++i)
        EXPECT_LT(progresstest::shown_rate(states[i]), 300 * 1024) << states[i];
}

}  // namespace
}  // namespace zek
