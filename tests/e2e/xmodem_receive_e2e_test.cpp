// An XMODEM receive onto a disk that fills up under it (made small with a
// limit on the size of any file the program writes, as `ulimit -f` sets
// it): the program reports the failure, never says the file was received,
// leaves the file it was to replace alone, keeps what it wrote beside it as
// a true beginning of the data, and goes on working.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "support/peer_program.h"
#include "xmodem_link.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

constexpr rlim_t DISK = 8192;  // bytes any one file may hold

TEST(XmodemReceiveE2E, OntoAFullDisk) {
    if (!support::installed({"sx"})) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from, to;
    std::string content = e2e::binary_content(4 * DISK, 3);
    from.write("big.bin", content);
    const std::string original = "the file that was here first\n";
    to.write("big.bin", original);
    auto disk = e2e::start_on_small_disk(DISK, to.path());
    Zek& z = *disk;
    ASSERT_TRUE(z.expect("C>>"));
    z.type("set pause 460\r");
    int line = z.open_line();
    ASSERT_GE(line, 0);
    z.type("rn big.bin\r");
    ASSERT_TRUE(z.expect("Waiting to receive"));
    e2e::LinePeer sx(line, {"sx", "-q", "big.bin"}, from.path());
    ASSERT_TRUE(z.expect("Error writing file", 60))
        << "status " << z.wait_exit(1) << ::testing::PrintToString(z.unread());
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_NE(sx.wait(), 0);  // the sender was told: it did not finish
    EXPECT_EQ(z.screen().find("Transfer complete"), std::string::npos);
    // The file it was to replace is exactly as it was; what it wrote is kept
    // beside it, and the screen says so.
    EXPECT_EQ(to.read("big.bin"), original);
    EXPECT_NE(z.screen().find("`big.bin' left as it was; the data received is in `big.bin.part'"),
              std::string::npos);
    std::string kept = to.read("big.bin.part");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LE(kept.size(), DISK);
    EXPECT_EQ(kept, content.substr(0, kept.size()));
    ASSERT_NO_FATAL_FAILURE(z.expect_still_here());
    z.bye();
    close(line);
}

}  // namespace
