// The path, name and text helpers, over a temporary tree mapped as drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "files/paths.h"
#include "files/printable.h"
#include "files_tree.h"
#include "platform/files.h"
#include "platform/programs.h"

namespace zek {
namespace {

TEST(FilesHelpers, PathJoin) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    // A backslash is put between the parts unless the directory is empty, a bare drive or a root.
    // Adding one after "b:" would turn the drive's current directory into its root. A trailing
    // backslash that is not a root's is not noticed, so "sub\" ends up with two.
    const Case cases[] = {
        {"", "X.C", "X.C"},
        {"b:", "X.C", "b:X.C"},
        {"\\", "X.C", "\\X.C"},
        {"b:\\", "X.C", "b:\\X.C"},
        {"c:\\bin", "X.C", "c:\\bin\\X.C"},
        {"sub\\", "X.C", "sub\\\\X.C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        char buf[64];
        EXPECT_STREQ(path_join(buf, sizeof buf, c.dir, c.name), c.joined);
    }
}

TEST(FilesHelpers, PathJoinIntoItsOwnBufferAndBounded) {
    // The directory and the result share one buffer, so the join has to work when its input is
    // overwritten by its output.
    char buf[16] = "c:\\bin";
    EXPECT_STREQ(path_join(buf, sizeof buf, buf, "X.C"), "c:\\bin\\X.C");
    // A result that does not fit leaves nothing that could name a file.
    char small[8] = "abc";
    // Needs 11 bytes and has 8. The old "abc" must be gone as well, or a caller that ignores the
    // null could go on with a stale name.
    EXPECT_EQ(path_join(small, sizeof small, "c:\\bin", "X.C"), nullptr);
    EXPECT_STREQ(small, "");
    // Ten characters and the terminator: the smallest buffer that still works.
    char exact[11];
    EXPECT_STREQ(path_join(exact, sizeof exact, "c:\\bin", "X.C"), "c:\\bin\\X.C");
}

// What a helper answers for a text.
struct Answer {
    const char* text;
    int expected;
};

TEST(FilesHelpers, NamesAndDrives) {
    // The name starts after the last colon, backslash or slash. A path that ends in a separator
    // has an empty name, not a null one.
    const std::pair<const char*, const char*> base_names[] = {
        {"b:x.c", "x.c"}, {"\\a\\b\\x.c", "x.c"}, {"x.c", "x.c"}, {"a/b/x.c", "x.c"}, {"sub\\", ""},
    };
    for (const auto& [path, base] : base_names) EXPECT_STREQ(path_base_name(path), base) << path;
    // One character and a colon, nothing more. "1:" passes, so this tests the form and does not
    // say that the drive exists.
    const Answer drive_specs[] = {{"b:", 1}, {"1:", 1}, {"b:x", 0}, {"b", 0}, {"", 0}};
    for (const Answer& a : drive_specs) EXPECT_EQ(is_drive_spec(a.text), a.expected) << a.text;
    // "b:" is not a root because it stands for whatever directory is current on that drive.
    const Answer roots[] = {{"\\", 1}, {"b:\\", 1}, {"b:", 0}, {"\\a", 0}};
    for (const Answer& a : roots) EXPECT_EQ(is_root_path(a.text), a.expected) << a.text;
}

TEST(FilesHelpers, TextHelpers) {
    // Arrays rather than literals, because the text is changed in place. Blanks go everywhere,
    // inside and at the end, while tabs stay.
    char text[] = "a b  ";
    EXPECT_STREQ(squeeze_blanks(text), "ab");
    char tabs[] = "a\tb";
    EXPECT_STREQ(squeeze_blanks(tabs), "a\tb");
    EXPECT_STREQ(option_arg("-pw"), "pw");
    // An empty text and null differ: "-" is an option without letters, while "x-" is no option at
    // all.
    EXPECT_STREQ(option_arg("-"), "");
    EXPECT_EQ(option_arg("x-"), nullptr);
    EXPECT_EQ(option_arg(static_cast<const char*>(nullptr)), nullptr);
}

TEST(FilesHelpers, PrintableNames) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // Each byte that may not be shown becomes one "?", so the two bytes of U+009B give two. Bytes
    // above 0x7F are kept only as part of a complete, proper UTF-8 character.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"esc\x1b[2Jx", "esc?[2Jx"},
        {"bell\a\r\n", "bell???"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // proper UTF-8 stays
        {"c1\xc2\x9b", "c1??"},          // U+009B, a control
        {"raw\x9b"
         "2J",
         "raw?2J"},           // a lone high byte
        {"cut\xc3", "cut?"},  // a sequence cut short
        {"del\x7f", "del?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        char buf[64];
        EXPECT_STREQ(printable_name(c.name, buf, sizeof buf), c.shown);
    }
    // Room for three characters and the terminator. Unlike path_join, a name that is too long is
    // cut and not refused.
    char small[4];
    EXPECT_STREQ(printable_name("abcdef", small, sizeof small), "abc");
}

// A separate suite name is needed because googletest does not allow TEST and TEST_F in one suite.
class FilesHelpersTree : public FilesTest {};

TEST_F(FilesHelpersTree, CurrentDriveAndDirectory) {
    mkdir("c/sub/deep");
    mkdir("d/x");
    EXPECT_STREQ(current_drive().c_str(), "C:");
    // The buffer is input and output: it comes in with a drive, or empty for the current one, and
    // goes out with the directory.
    char buf[80] = "";
    EXPECT_STREQ(drive_current_dir(buf, sizeof buf), "\\");
    ASSERT_TRUE(dir_change("sub\\deep"));
    // Changes the directory of D: while C: stays current, so the next call with an empty buffer
    // still answers for C:.
    ASSERT_TRUE(dir_change("d:x"));
    // The last call left its answer in the buffer, which would otherwise be read as the drive.
    std::snprintf(buf, sizeof buf, "%s", "");
    EXPECT_STREQ(drive_current_dir(buf, sizeof buf), "\\sub\\deep");
    // The drive comes back in front of the path, in the case in which it was given.
    std::snprintf(buf, sizeof buf, "%s", "d:");
    EXPECT_STREQ(drive_current_dir(buf, sizeof buf), "d:\\x");
    std::snprintf(buf, sizeof buf, "%s", "q:");
    EXPECT_EQ(drive_current_dir(buf, sizeof buf), nullptr);
    // "\sub\deep" needs 10 bytes and has 6, so the answer is null and not a shortened directory.
    char tiny[6] = "";
    EXPECT_EQ(drive_current_dir(tiny, sizeof tiny), nullptr);
    // Drives count from 0 here, so 3 is D:.
    EXPECT_TRUE(drive_select(3));
    EXPECT_STREQ(current_drive().c_str(), "D:");
}

TEST_F(FilesHelpersTree, FileExistsAndSize) {
    write("c/a.txt", "12345");
    mkdir("c/sub");
    const Answer files[] = {
        {"a.txt", 1},     {"A.TXT", 1},  // found ignoring case
        {"c:\\a.txt", 1}, {"sub", 0},    // a directory
        {"none", 0},
    };
    for (const Answer& a : files) EXPECT_EQ(file_exists(a.text), a.expected) << a.text;
    EXPECT_EQ(file_size("a.txt"), 5u);
    // A missing file also gives 0, so the size alone cannot tell it from an empty file.
    EXPECT_EQ(file_size("none"), 0u);
}

TEST_F(FilesHelpersTree, FindOnPath) {
    write("c/here.s", "x");
    write("c/bin1/one.s", "x");
    write("c/bin2/two.s", "x");
    write("c/bin2/one.s", "x");
    write("out/outside.s", "x");
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The list has an empty element and a directory outside both drives, to show how each is
    // treated.
    setenv("PATH", (host("c/bin1") + "::" + host("c/bin2") + ":" + host("out")).c_str(), 1);
    char dir[80];
    // The empty answer means the current directory, and is different from null, which means not
    // found.
    EXPECT_STREQ(find_on_path("here.s", "PATH", dir, sizeof dir), "");
    // one.s is in both directories, and the earlier one in the list wins.
    EXPECT_STREQ(find_on_path("one.s", "PATH", dir, sizeof dir), "C:\\bin1");
    // Drive and directory are taken off the given name before the search, so the x: that does not
    // exist does no harm.
    EXPECT_STREQ(find_on_path("x:\\y\\two.s", "PATH", dir, sizeof dir), "C:\\bin2");
    // A directory on no drive is not in the PATH as the program sees it.
    EXPECT_EQ(find_on_path("outside.s", "PATH", dir, sizeof dir), nullptr);
    EXPECT_EQ(find_on_path("missing.s", "PATH", dir, sizeof dir), nullptr);
    EXPECT_EQ(find_on_path("one.s", "ZEK_NO_SUCH_VARIABLE", dir, sizeof dir), nullptr);
    char value[256];
    // The value is turned into DOS form: drive paths joined by ";", without the empty element and
    // the directory that is on no drive.
    EXPECT_STREQ(env_value("PATH", value, sizeof value), "C:\\bin1;C:\\bin2");
    // A variable already written in DOS form works too, with empty elements in the middle and at
    // the end.
    setenv("ZEK_TEST_PATH", "C:\\bin1;;C:\\bin2;", 1);
    EXPECT_STREQ(find_on_path("two.s", "ZEK_TEST_PATH", dir, sizeof dir), "C:\\bin2");
    setenv("ZEK_TEST_PATH", "C:\\bin1;", 1);
    EXPECT_EQ(find_on_path("two.s", "ZEK_TEST_PATH", dir, sizeof dir), nullptr);
    unsetenv("ZEK_TEST_PATH");
    // Put back by hand, since this fixture does not look after PATH.
    setenv("PATH", old.c_str(), 1);
}

// PATH as shown is cut to 255 characters; the search goes on past the cut, as
// with the long PATH of a language version manager in front of /usr/bin.
TEST_F(FilesHelpersTree, FindOnPathUsesEveryElementOfALongPath) {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string path;
    // Starting at 100 keeps all the names equally long, which the check on "-107" relies on.
    for (int i = 0; i < 20; ++i) {
        std::string dir = "c/version-manager-shims-" + std::to_string(100 + i);
        mkdir(dir);
        path += host(dir) + ":";
    }
    write("c/usr/bin/ls", "x");
    path += host("c/usr/bin");
    ASSERT_GT(path.size(), 600u);
    setenv("PATH", path.c_str(), 1);
    char dir[80];
    EXPECT_STREQ(find_on_path("ls", "PATH", dir, sizeof dir), "C:\\usr\\bin");
    char value[ENV_VALUE_MAX + 1];
    std::string shown = env_value("PATH", value, sizeof value);
    EXPECT_LE(shown.size(), ENV_VALUE_MAX);
    EXPECT_EQ(shown.find("usr"), std::string::npos);
    // An element such as C:\version-manager-shims-100 has 28 characters. Eight of them with seven
    // semicolons make 231, and a ninth would make 260, over the limit of 255, so the last one
    // shown is number 107.
    EXPECT_EQ(shown.substr(shown.size() - 4), "-107");  // whole elements only
    setenv("PATH", old.c_str(), 1);
}

}  // namespace
}  // namespace zek
