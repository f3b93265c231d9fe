// The program as a user meets it in a terminal: banner, options, prompt, line
// editing, messages, and the way out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "harness.h"

namespace {

using e2e::Zek;

TEST(ShellE2E, BannerLineAndPrompt) {
    Zek z;
    ASSERT_TRUE(z.expect("  ZEK  --  Quolvex.   Vers. 2.0  4/May/85\r\n"));
    ASSERT_TRUE(z.expect("       --  for the IBM-PC\r\n"));
    ASSERT_TRUE(
        z.expect("       --  help lists the commands, help NAME tells of one; bye leaves\r\n"));
    ASSERT_TRUE(z.expect("Line: /dev/pts/"));
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(ShellE2E, OptionsReportUnknownLettersAfterBanner) {
    Zek z({"-px", "-Dq"});
    ASSERT_TRUE(z.expect("for the IBM-PC"));
    ASSERT_TRUE(z.expect("ERROR: Unknown option -x \a\r\n"));
    ASSERT_TRUE(z.expect("ERROR: Unknown option -q \a\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(z.unread().find("Unknown"), std::string::npos);
    z.type("quit\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(ShellE2E, EditingRecallAndMessages) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    z.type_slowly("echx\bo hi\r");
    ASSERT_TRUE(z.expect("echx\b \bo hi\r\nhi\r\n\r\nC>>"));
    z.type("ec\x12\r");  // Ctrl-R completes the previous line
    ASSERT_TRUE(z.expect("echo hi\r\nhi\r\n"));
    z.type("xyz:\r");
    ASSERT_TRUE(z.expect("Invalid command\r\n"));
    z.type("msg hello\r");
    ASSERT_TRUE(z.expect("msg not allowed from remote user.\a\r\n"));
    z.type("\x03\r");  // Ctrl-C is only a key
    ASSERT_TRUE(z.expect("^C\r\n"));
    z.type("if !yn Quit?; echo staying; else echo leaving; fi\r");
    ASSERT_TRUE(z.expect("Quit?"));
    z.type("n");
    ASSERT_TRUE(z.expect("staying\r\n"));
    z.type("while yn Again?; echo again; end; echo done\r");
    ASSERT_TRUE(z.expect("Again?"));
    z.type("y");
    ASSERT_TRUE(z.expect("again\r\n"));
    ASSERT_TRUE(z.expect("Again?"));
    z.type("n");
    ASSERT_TRUE(z.expect("done\r\n"));
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(ShellE2E, TerminalRestoredOnEveryWayOut) {
    for (const char* way : {"bye", "quit", "term"}) {
        SCOPED_TRACE(way);
        Zek z;
        termios before = z.terminal();
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_FALSE(z.terminal().c_lflag & ECHO);  // raw while it runs
        if (std::string(way) == "term")
            kill(z.pid(), SIGTERM);
        else
            z.type(std::string(way) + "\r");
        EXPECT_EQ(z.wait_exit(), 0);
        termios after = z.terminal();
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
    }
}

TEST(ShellE2E, PipedCommandsEndAtEndOfInput) {
    e2e::TempDir dir;
    dir.write("cmds", "echo one\necho two;echo three\n");
    std::string cmd =
        std::string("ZEK_COM1=pty ") + ZEK_BINARY + " < " + dir.file("cmds") + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(got.find("one\r\n"), std::string::npos);
    EXPECT_NE(got.find("two\r\nthree\r\n"), std::string::npos);
}

}  // namespace
