// Names that lrzsz sends with a directory, or at the host's length limit,
// arrive under a name of their own in the receiving directory: the
// directory goes before the cut, and a ZMODEM name is cut so that its
// partial name can still be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.h"
#include "xmodem_link.h"

namespace {

using e2e::LinePeer;
using e2e::TempDir;
using e2e::Zek;

// Receives with `command` what lrzsz sends with `argv` from `from`; the
// program's summary is `summary`.
void receive(const TempDir& from, const TempDir& to, const std::string& command,
             const std::vector<std::string>& argv, const std::string& summary) {
    Zek z({}, {}, to.path());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(e2e::start_on_line(z, line));
    z.type(command + "\r");
    LinePeer peer(line, argv, from.path());
    ASSERT_TRUE(z.expect(summary, 60)) << z.unread() << peer.errors();
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    e2e::hang_up_and_leave(z, line);
}

TEST(ReceivedNamesE2E, YmodemPathLosesItsDirectoryBeforeTheCut) {
    if (!e2e::lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from, to;
    mkdir(from.file("documents").c_str(), 0700);
    from.write("documents/report.txt", "the report\n");
    receive(from, to, "rb", {"sb", "-q", "-f", "documents/report.txt"}, "End of BATCH");
    EXPECT_EQ(to.read("report.txt"), "the report\n");
}

TEST(ReceivedNamesE2E, ZmodemNamesAtTheLengthLimitArriveCut) {
    if (!e2e::lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    TempDir from, to;
    std::vector<std::string> argv = {"sz", "-q"};
    for (char c : std::string("vwxyz")) {
        std::string name(251 + (c - 'v'), c);  // 251 to 255 bytes
        from.write(name, std::string(1, c));
        argv.push_back(name);
    }
    receive(from, to, "rz", argv, "ZMODEM: 5 received, 0 skipped, 0 failed");
    for (char c : std::string("vwxyz")) {
        SCOPED_TRACE(c);
        EXPECT_EQ(to.read(std::string(245, c)), std::string(1, c));
    }
}

}  // namespace
