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
using e2e::Zek;

struct TestFile {
    const char* name;
    std::string content;
};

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

void start(Zek& z) {
    ASSERT_TRUE(e2e::start_transfers(z));
}

TEST(XmodemLrzszE2E, SxSendsToNamedReceive) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from;
    Zek z;
    ASSERT_NO_FATAL_FAILURE(start(z));
    int line = z.open_line();
    ASSERT_GE(line, 0);
    for (const TestFile& f : test_files()) {
        SCOPED_TRACE(f.name);
        from.write(f.name, f.content);
        z.type(std::string("rn ") + z.dir().file(f.name) + "\r");
        ASSERT_TRUE(z.expect("Waiting to receive"));
        LinePeer sx(line, {"sx", "-q", f.name}, from.path());
        ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread() << sx.errors();
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_EQ(sx.wait(), 0) << sx.errors();
        EXPECT_EQ(z.dir().read(f.name), e2e::padded(f.content));
    }
    close(line);
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(XmodemLrzszE2E, NamedSendToRx) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir to;
    Zek z;
    ASSERT_NO_FATAL_FAILURE(start(z));
    int line = z.open_line();
    ASSERT_GE(line, 0);
    for (const TestFile& f : test_files()) {
        SCOPED_TRACE(f.name);
        z.dir().write(f.name, f.content);
        z.type(std::string("sn ") + z.dir().file(f.name) + "\r");
        ASSERT_TRUE(z.expect("Waiting to send"));
        LinePeer rx(line, {"rx", "-q", f.name}, to.path());
        ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread() << rx.errors();
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_EQ(rx.wait(), 0) << rx.errors();
        EXPECT_EQ(to.read(f.name), e2e::padded(f.content));
    }
    close(line);
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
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
    ASSERT_NO_FATAL_FAILURE(start(z));
    int line = z.open_line();
    ASSERT_GE(line, 0);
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
    close(line);
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(XmodemLrzszE2E, SbBatchToBatchReceive) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    sb_to_batch_receive({}, "off");
}

TEST(XmodemLrzszE2E, SbBatchToBatchReceiveAskingForCrc) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    sb_to_batch_receive({}, "on");
}

TEST(XmodemLrzszE2E, SbOneKToBatchReceive) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    sb_to_batch_receive({"-k"}, "off");
}

TEST(XmodemLrzszE2E, SbOneKToBatchReceiveAskingForCrc) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    sb_to_batch_receive({"-k"}, "on");
}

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
        std::string got = two.incoming.read(std::string(f.name).substr(0, 15));
        EXPECT_EQ(got.size(), f.content.size());
        EXPECT_TRUE(got == f.content) << two.receiver.screen();
    }
    EXPECT_NE(two.receiver.screen().find("Receiving `sixteen_chars.t'"), std::string::npos);
    two.bye();
}

}  // namespace
