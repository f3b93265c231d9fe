// File transfers between the program and lrzsz, the XMODEM peer every Linux
// user has, in both directions, and between two copies of the program in
// batch mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness.h"
#include "support/file_times.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::TestFile;
using e2e::Zek;

std::vector<TestFile> test_files() {
    return {
        {"empty", ""},
        {"one", "x"},
        {"b127", std::string(127, 'a')},
        {"b128", std::string(128, 'b')},
        {"b129", std::string(129, 'c')},
        {"big", e2e::binary_content(100000, 5)},
        {"allbytes", e2e::binary_content(1000, 9)},
    };
}

using e2e::lrzsz_installed;

// Each test file through the named transfer with lrzsz: the program's rn
// from sx, or its sn to rx. The copy is the file padded to whole blocks.
void named_with_lrzsz(bool program_sends) {
    TempDir far;
    Zek z;
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    const TempDir& from = program_sends ? z.dir() : far;
    const TempDir& to = program_sends ? far : z.dir();
    for (const TestFile& f : test_files()) {
        SCOPED_TRACE(f.name);
        from.write(f.name, f.content);
        z.type(std::string(program_sends ? "sn " : "rn ") + z.dir().file(f.name) + "\r");
        ASSERT_TRUE(z.expect(program_sends ? "Waiting to send" : "Waiting to receive"));
        LinePeer peer(line, {program_sends ? "rx" : "sx", "-q", f.name}, far.path());
        ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread() << peer.errors();
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_EQ(peer.wait(), 0) << peer.errors();
        EXPECT_EQ(to.read(f.name), e2e::padded(f.content));
    }
    e2e::hang_up_and_leave(z, line);
}

TEST(XmodemLrzszE2E, SxSendsToNamedReceive) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    named_with_lrzsz(false);
}

TEST(XmodemLrzszE2E, NamedSendToRx) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    named_with_lrzsz(true);
}

constexpr std::int64_t STAMP = 1500000000;  // the time stamp the sent files carry

// lrzsz's sb with `flags` to the batch receive under `set crc` (off: lrzsz
// falls back to checksum blocks of 128 bytes; on: CRC blocks): the length in
// its name block cuts each file to exactly what was sent, and its time is
// the files' time.
void sb_to_batch_receive(const std::vector<std::string>& flags, const char* crc) {
    TempDir from, to;
    const TestFile files[] = {{"y1.txt", "hello batch\n"},
                              {"y2.bin", e2e::binary_content(3000, 3)},
                              {"y3.bin", e2e::binary_content(1024, 4)}};
    std::vector<std::string> argv = {"sb", "-q"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    for (const TestFile& f : files) {
        from.write(f.name, f.content);
        support::set_mtime(from.file(f.name), STAMP);
        argv.push_back(f.name);
    }
    Zek z({}, {}, to.path());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type(std::string("set crc ") + crc + "\r");
    ASSERT_TRUE(z.expect("C>>"));
    z.type("rb\r");
    ASSERT_TRUE(z.expect("Waiting... "));
    LinePeer sb(line, argv, from.path());
    ASSERT_TRUE(z.expect("End of BATCH", 60)) << z.unread() << sb.errors();
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(sb.wait(), 0) << sb.errors();
    for (const TestFile& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(to.read(f.name) == f.content);
        EXPECT_EQ(support::mtime_of(to.file(f.name)), STAMP);
    }
    e2e::hang_up_and_leave(z, line);
}

struct SbCase {
    const char* name;
    std::vector<std::string> flags;  // sb's own
    const char* crc;                 // the receiver's setting
    friend void PrintTo(const SbCase& c, std::ostream* os) { *os << c.name; }
};

const SbCase SB_CASES[] = {
    {"Plain", {}, "off"},
    {"AskingForCrc", {}, "on"},
    {"OneK", {"-k"}, "off"},
    {"OneKAskingForCrc", {"-k"}, "on"},
};

class SbToBatchReceive : public e2e::LrzszCases<SbCase> {};

TEST_P(SbToBatchReceive, FilesArriveWholeWithTheirTime) {
    sb_to_batch_receive(GetParam().flags, GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(XmodemLrzszE2E, SbToBatchReceive, ::testing::ValuesIn(SB_CASES));

TEST(XmodemBatchE2E, BatchBetweenTwoCopies) {
    const TestFile files[] = {
        {"a.txt", "alpha\n"},
        {"fifteen_chars.t", e2e::binary_content(3000, 2)},
        {"sixteen_chars.tx", std::string(129, 's')},
        {"zero", ""},
    };
    e2e::TwoCopies two;
    for (const TestFile& f : files) two.outgoing.write(f.name, f.content);
    ASSERT_NO_FATAL_FAILURE(two.start());
    two.join();
    two.sender.type("sb *.*\r");
    ASSERT_TRUE(two.sender.expect("Sending in Batch Mode"));
    two.receiver.type("rb\r");
    ASSERT_TRUE(two.sender.expect("End of BATCH", 120)) << two.sender.unread();
    ASSERT_TRUE(two.receiver.expect("End of BATCH", 60)) << two.receiver.unread();
    ASSERT_TRUE(two.receiver.expect("C>>"));
    two.part();
    for (const TestFile& f : files) {
        SCOPED_TRACE(f.name);
        std::string got = two.incoming.read(f.name.substr(0, 15));
        EXPECT_EQ(got.size(), f.content.size());
        EXPECT_TRUE(got == f.content) << two.receiver.screen();
    }
    EXPECT_NE(two.receiver.screen().find("Receiving `sixteen_chars.t'"), std::string::npos);
    // With the defaults the batch asks for CRC and gets 1K blocks: three
    // marks for the 3000 bytes, not 24.
    EXPECT_NE(two.sender.screen().find("\r\n<   1>...Transfer complete"), std::string::npos)
        << two.sender.screen();
    two.bye();
}

}  // namespace
