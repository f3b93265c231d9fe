// The README's own examples, read from the README itself, so that a renamed
// command or a changed banner shows up here rather than for a new user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "pty_program.h"
#include "xmodem_link.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;
using e2e::Zek;

const fs::path TREE = fs::path(__FILE__).parent_path().parent_path().parent_path();
const fs::path README = TREE / "README.md";
const fs::path EXAMPLES = TREE / "examples";

// The indented lines of a README section, in order: its commands.
std::vector<std::string> section_commands(const std::string& title) {
    std::ifstream in(README);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inside = line == "## " + title;
        if (inside && line.rfind("    ", 0) == 0) lines.push_back(line.substr(4));
    }
    return lines;
}

// The first command of the list that begins with `start`; fails the test
// when there is none.
std::string command_starting(const std::vector<std::string>& commands, const std::string& start) {
    for (const std::string& c : commands)
        if (c.rfind(start, 0) == 0) return c;
    ADD_FAILURE() << "the README shows no command beginning with " << start;
    return "";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The examples folder copied, so that the tour runs on its files as a user
// runs it in the clone.
void copy_examples(const TempDir& dir) {
    for (const auto& entry : fs::directory_iterator(EXAMPLES))
        fs::copy(entry.path(), dir.path() / entry.path().filename());
}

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
    copy_examples(dir);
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
    EXPECT_NE(screen.find("notes here"), std::string::npos) << "examples holds notes.txt";
    EXPECT_NE(screen.find("a login script for ann"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("session.log")));
    EXPECT_TRUE(fs::exists(dir.file("boot.log")));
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

// The first session as written, with the far end in its own directory: the
// terminal program, the XMODEM send to rx, the send from terminal mode to rb.
// The file sent is the same afterwards; the copies are where the far end runs.
TEST(ReadmeE2E, FirstSessionRunsAsWritten) {
    if (!e2e::lrzsz_installed() || !support::installed({"picocom", "socat"}))
        GTEST_SKIP() << "lrzsz, picocom or socat is not installed";
    const std::vector<std::string> session = section_commands("A first session");
    TempDir work, far;
    copy_examples(work);
    const std::string original = work.read("notes.txt");
    ASSERT_FALSE(original.empty());
    const std::string link = work.file("zek-line");
    auto here = [&](const std::string& command) {
        return replaced(replaced(command, "/tmp/zek-line", link), "/tmp/zek-far", far.path());
    };
    // cd examples && ZEK_COM1=pty:/tmp/zek-line ../build/zek
    const std::string start = command_starting(session, "cd examples && ZEK_COM1=");
    ASSERT_NE(start.find("ZEK_COM1=pty:/tmp/zek-line ../build/zek"), std::string::npos) << start;
    Zek z({}, {{"ZEK_COM1", "pty:" + link}}, work.path());
    ASSERT_TRUE(z.expect(" (" + link + ")\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    z.type("set pause 460\r");
    ASSERT_TRUE(z.expect("C>>"));
    auto run_far = [&](const std::string& command) {
        return e2e::PtyProgram({"sh", "-c", "cd " + far.path() + " && " + here(command)});
    };
    ASSERT_EQ(run_far(command_starting(session, "mkdir -p /tmp/zek-far")).wait_exit(), 0);

    // picocom on the far end: what is typed at each end shows at the other.
    {
        e2e::PtyProgram picocom = run_far(command_starting(session, "picocom"));
        z.type("term\r");
        ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
        // picocom drops what is typed before it has the line open: type until
        // a key gets through.
        bool through = false;
        for (int tries = 0; tries < 40 && !through; ++tries) {
            picocom.type("hello zek ");
            through = z.expect("hello zek", 0.5);
        }
        ASSERT_TRUE(through) << z.unread();
        z.type("hello far end");
        ASSERT_TRUE(picocom.expect("hello far end"));
        z.type("\x1f?");
        ASSERT_TRUE(z.expect("leave terminal mode"));
        ASSERT_NO_FATAL_FAILURE(z.leave_term());
        picocom.type("\x01\x18");
        EXPECT_EQ(picocom.wait_exit(), 0);
    }

    // sn notes.txt, then rx on the far end.
    const std::string send = command_starting(session, "C>>sn ");
    z.type(send.substr(3) + "\r");
    ASSERT_TRUE(z.expect("Waiting to send `notes.txt'"));
    {
        e2e::PtyProgram rx =
            run_far(command_starting(session, "socat /tmp/zek-line,raw,echo=0 EXEC:'rx"));
        ASSERT_TRUE(z.expect("Transfer complete", 60)) << z.unread();
        ASSERT_TRUE(z.expect("C>>"));
        rx.wait_exit(20);
    }
    EXPECT_EQ(far.read("notes.txt"), e2e::padded(original));

    // rb on the far end first, then terminal mode, the stop key then S.
    {
        e2e::PtyProgram rb =
            run_far(command_starting(session, "socat /tmp/zek-line,raw,echo=0 EXEC:'rb"));
        z.type("term\r");
        ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
        ASSERT_TRUE(z.expect("C"));
        z.type("\x1fS");
        ASSERT_TRUE(z.expect("Send which files? "));
        z.type("notes.txt\r");
        ASSERT_TRUE(z.expect("The far end waits for YMODEM"))
            << ::testing::PrintToString(z.screen().substr(z.screen().size() - 300));
        ASSERT_TRUE(z.expect("[YMODEM send complete; back in terminal mode]", 60)) << z.unread();
        ASSERT_NO_FATAL_FAILURE(z.leave_term());
        rb.wait_exit(20);
    }
    EXPECT_EQ(far.read("notes.txt"), original);
    z.bye();
    EXPECT_EQ(work.read("notes.txt"), original);  // the file sent is unchanged
}

}  // namespace
