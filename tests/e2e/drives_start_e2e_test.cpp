// ZEK_DRIVES values that would confine less than they say end the start with
// a one-line message and exit status 1, before the banner and the prompt;
// the good forms (LETTER=, LETTER:, a single ';' at the end) still start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

TEST(DrivesStartE2E, FaultyMappingEndsTheStart) {
    TempDir t;
    std::filesystem::create_directories(t.file("c"));
    t.write("plain", "not a directory");
    const std::string c = t.file("c");
    struct Case {
        std::string value;    // ZEK_DRIVES
        std::string message;  // the line on the error stream
    };
    const Case cases[] = {
        {"C=" + c + ";;D=" + c, "ZEK_DRIVES: an empty entry (a stray ';')"},
        {";C=" + c, "ZEK_DRIVES: an empty entry (a stray ';')"},
        {";", "ZEK_DRIVES: an empty entry (a stray ';')"},
        {"CD=" + c, "ZEK_DRIVES: \"CD=" + c + "\" is not LETTER=DIRECTORY"},
        {"C", "ZEK_DRIVES: \"C\" is not LETTER=DIRECTORY"},
        {"Q=" + c, "ZEK_DRIVES: \"Q=" + c + "\": drive letters are A to P"},
        {"1:" + c, "ZEK_DRIVES: \"1:" + c + "\": drive letters are A to P"},
        {"C=", "ZEK_DRIVES: \"C=\": no directory given"},
        {"C=srv/files", "ZEK_DRIVES: \"C=srv/files\": the directory is not an absolute path"},
        {"C=" + c + ";D=" + c + "/missing",
         "ZEK_DRIVES: D: \"" + c + "/missing\": No such file or directory"},
        {"C=" + t.file("plain"), "ZEK_DRIVES: C: \"" + t.file("plain") + "\": Not a directory"},
        {"C=" + c + ";C=/", "ZEK_DRIVES: \"C=/\": C: is given twice"},
        {"c=" + c + ";C:" + c, "ZEK_DRIVES: \"C:" + c + "\": C: is given twice"},
        {"C=/\x1b[2J", "ZEK_DRIVES: C: \"/?[2J\": No such file or directory"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        Zek z({}, {{"ZEK_DRIVES", k.value}}, c);
        EXPECT_TRUE(z.expect(k.message + "\r\n", 10));
        EXPECT_EQ(z.wait_exit(), 1);
        EXPECT_EQ(z.screen(), k.message + "\r\n");  // no banner, no line, no prompt
    }
}

TEST(DrivesStartE2E, GoodFormsStart) {
    TempDir t;
    std::filesystem::create_directories(t.file("c"));
    std::filesystem::create_directories(t.file("d"));
    t.write("d/note.txt", "on d\n");
    const std::string forms[] = {
        "C=" + t.file("c") + ";D=" + t.file("d"),
        "c:" + t.file("c") + ";d:" + t.file("d") + ";",  // one ';' at the end is harmless
    };
    for (const std::string& value : forms) {
        SCOPED_TRACE(value);
        Zek z({}, {{"ZEK_DRIVES", value}}, t.file("c"));
        ASSERT_TRUE(z.expect("C>>"));
        z.type("type d:note.txt\r");
        ASSERT_TRUE(z.expect("on d\r\n"));
        z.bye();
    }
}

}  // namespace
