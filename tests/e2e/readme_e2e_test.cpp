// The README's own examples, read from the README itself, so that a renamed
// command or a changed banner shows up here rather than for a new user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;
using e2e::Zek;

const fs::path README = fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";

// The statements of the quick tour: the indented lines that begin with the
// prompt, without the explanation after the run of blanks.
std::vector<std::string> quick_tour() {
    std::ifstream in(README);
    std::vector<std::string> statements;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inside = line == "## A quick tour";
        if (!inside || line.rfind("    C>>", 0) != 0) continue;
        std::string statement = line.substr(7);
        statements.push_back(statement.substr(0, statement.find("  ")));
    }
    return statements;
}

TEST(ReadmeE2E, QuickTourStatementsAllRun) {
    const std::vector<std::string> tour = quick_tour();
    ASSERT_GE(tour.size(), 8u) << README;
    TempDir dir;
    dir.write("login.zek", "echo logged in as $1\n");
    Zek z({}, {}, dir.path());
    ASSERT_TRUE(z.expect("C>>"));
    z.type("set pause 10\r");
    ASSERT_TRUE(z.expect("C>>"));
    for (const std::string& statement : tour) {
        SCOPED_TRACE(statement);
        z.type(statement + "\r");
        if (statement.find("yn ") != std::string::npos) {
            ASSERT_TRUE(z.expect("Again?"));
            z.type("n");
        }
        ASSERT_TRUE(z.expect("C>>")) << z.unread();
    }
    z.bye();
    const std::string& screen = z.screen();
    EXPECT_EQ(screen.find("Invalid command"), std::string::npos) << screen;
    EXPECT_NE(screen.find("no notes"), std::string::npos) << "there is no notes.txt here";
    EXPECT_NE(screen.find("logged in as ann"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("session.log")));
}

// "The banner ends with `Line: /dev/pts/5 (/tmp/zek-line)` and the prompt `C>>`."
TEST(ReadmeE2E, FirstSessionBannerNamesTheLinkedLine) {
    TempDir dir;
    const std::string link = dir.file("zek-line");
    Zek z({}, {{"ZEK_COM1", "pty:" + link}});
    ASSERT_TRUE(z.expect("Line: /dev/pts/"));
    ASSERT_TRUE(z.expect(" (" + link + ")\r\n"));
    EXPECT_TRUE(z.expect("C>>"));
    EXPECT_TRUE(fs::is_symlink(link));
    z.bye();
}

}  // namespace
