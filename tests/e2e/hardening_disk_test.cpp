// The disk fills up under the program: during a receive and during a save of
// the capture buffer. The disk is made small with a limit on the size of any
// file the program writes (as `ulimit -f` sets it). The program must report
// the failure, never say the file was received or saved, keep what it wrote
// as a true beginning of the data (a receive beside the file's name), and go
// on working.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "xmodem_link.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

constexpr rlim_t DISK = 8192;  // bytes any one file may hold
const std::string STOP_TWICE = "\x1f\x1f";

// Starts the program with the file-size limit in force in it alone.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& cwd) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = DISK;
        setrlimit(RLIMIT_FSIZE, &small);
        zek_ = std::make_unique<Zek>(std::vector<std::string>{},
                                     std::map<std::string, std::string>{}, cwd);
        setrlimit(RLIMIT_FSIZE, &saved_);
    }
    Zek& operator*() { return *zek_; }

  private:
    rlimit saved_{};
    std::unique_ptr<Zek> zek_;
};

bool lrzsz_installed() {
    return support::installed({"sx"});
}

TEST(HardeningDisk, ReceiveOntoAFullDisk) {
    if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from, to;
    std::string content = e2e::binary_content(4 * DISK, 3);
    from.write("big.bin", content);
    const std::string original = "the file that was here first\n";
    to.write("big.bin", original);
    SmallDisk disk(to.path());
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
    z.type("echo still here\r");
    ASSERT_TRUE(z.expect("still here\r\n"));
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
    close(line);
}

TEST(HardeningDisk, CaptureSaveOntoAFullDisk) {
    TempDir to;
    SmallDisk disk(to.path());
    Zek& z = *disk;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type("cap open session.cap; cap on; term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    // More than the disk takes, less than the buffer (16384 bytes) holds;
    // printable, so the screen shows it as it came.
    std::string data;
    for (std::size_t i = 0; data.size() < DISK + DISK / 2; ++i) {
        data += static_cast<char>('a' + i % 26);
        if (i % 60 == 59) data += "\r\n";
    }
    data += "END";
    e2e::write_all(far, data);
    ASSERT_TRUE(z.expect("END", 30));
    z.type(STOP_TWICE);
    ASSERT_TRUE(z.expect("C>>"));
    z.type("cap save\r");
    ASSERT_TRUE(z.expect("ERROR: writing file \a"));
    ASSERT_TRUE(z.expect("C>>"));
    std::string kept = to.read("session.cap");
    EXPECT_LE(kept.size(), DISK);
    EXPECT_EQ(kept, data.substr(0, kept.size()));
    z.type("echo still here\r");
    ASSERT_TRUE(z.expect("still here\r\n"));
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
    close(far);
}

}  // namespace
