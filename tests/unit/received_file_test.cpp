// Received files are written aside and put in place whole: a failure leaves
// the file of that name as it was and says where the data went; one batch
// never silently replaces a file it wrote itself.
#include "transfer/received_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "capture_fixture.h"

namespace zek {
namespace {

class ReceivedFileTest : public CaptureTest {
  protected:
    // Opens the partial file for `name`, writes `data` and closes it.
    bool receive(const std::string& name, const std::string& data) {
        HostFile* file = received_file_open(path(name).c_str());
        if (!file) return false;
        bool ok = file_write(file, data.data(), data.size());
        return file_close(file) && ok;
    }
};

TEST_F(ReceivedFileTest, SuccessReplacesTheFileWhole) {
    write("keep.txt", "old");
    ASSERT_TRUE(receive("keep.txt", "new data"));
    EXPECT_EQ(read("keep.txt"), "old");  // untouched while the data comes
    EXPECT_EQ(read("keep.txt.part"), "new data");
    EXPECT_TRUE(received_file_keep());
    EXPECT_EQ(read("keep.txt"), "new data");
    EXPECT_FALSE(exists("keep.txt.part"));
    EXPECT_EQ(out(), "");
}

struct DropCase {
    const char* name;
    const char* data;     // received before the failure
    bool partial_kept;    // keep.txt.part stays
    const char* message;  // the end of what is said
};

TEST_F(ReceivedFileTest, FailureLeavesTheFileAsItWas) {
    const DropCase cases[] = {
        {"some_data", "partial", true, "keep.txt.part'\r\n"},
        {"nothing", "", false, "keep.txt' left as it was\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("keep.txt.part"));
        fake.screen.reset();
        write("keep.txt", "old");
        ASSERT_TRUE(receive("keep.txt", c.data));
        received_file_drop();
        EXPECT_EQ(read("keep.txt"), "old");
        EXPECT_EQ(exists("keep.txt.part"), c.partial_kept);
        std::string said = out();
        ASSERT_GE(said.size(), std::strlen(c.message));
        EXPECT_EQ(said.substr(said.size() - std::strlen(c.message)), c.message);
    }
}

TEST_F(ReceivedFileTest, ATakenPartialNameIsNotReplaced) {
    write("a.bin.part", "earlier");
    ASSERT_TRUE(receive("a.bin", "x"));
    EXPECT_EQ(read("a.bin.part"), "earlier");
    EXPECT_EQ(read("a.bin.part2"), "x");
    EXPECT_TRUE(received_file_keep());
    EXPECT_EQ(read("a.bin"), "x");
}

TEST_F(ReceivedFileTest, AFileThatMayNotBeReplacedIsRefusedBeforeAnyData) {
    write("ro.txt", "mine");
    chmod(path("ro.txt").c_str(), 0444);
    EXPECT_EQ(received_file_open(path("ro.txt").c_str()), nullptr);
    EXPECT_FALSE(exists("ro.txt.part"));
    EXPECT_EQ(read("ro.txt"), "mine");
    EXPECT_EQ(received_file_open(path("no-such-dir/x").c_str()), nullptr);
}

TEST_F(ReceivedFileTest, OneBatchNeverWritesANameTwice) {
    drives_configure(nullptr, dir_.c_str());  // batch names are in the current directory
    write("verylongfilenam-2", "not from this batch");
    received_batch_begin();
    EXPECT_EQ(received_batch_name("verylongfilenam"), "verylongfilenam");
    EXPECT_EQ(received_batch_name("VeryLongFileNam"), "VeryLongFileNam-3");
    EXPECT_EQ(out(),
              "\r\n`VeryLongFileNam' came twice in this batch: this one is "
              "`VeryLongFileNam-3'");
    EXPECT_EQ(received_batch_name("other"), "other");
    received_batch_begin();  // a new batch may write the name again
    EXPECT_EQ(received_batch_name("verylongfilenam"), "verylongfilenam");
}

}  // namespace
}  // namespace zek
