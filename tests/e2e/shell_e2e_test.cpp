// The program as a user meets it in a terminal: banner, options, prompt, line
// editing, messages, and commands from a pipe.
#include <gtest/gtest.h>

#include <string>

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
    z.bye();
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
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"ec\x12\r", "echo hi\r\nhi\r\n"},  // Ctrl-R completes the previous line
        {"xyz:\r", "Invalid command\r\n"},
        {"msg hello\r", "msg not allowed from remote user.\a\r\n"},
        {"\x03\r", "^C\r\n"},  // Ctrl-C is only a key
        {"if !yn Quit?; echo staying; else echo leaving; fi\r", "Quit?"},
        {"n", "staying\r\n"},
        {"while yn Again?; echo again; end; echo done\r", "Again?"},
        {"y", "again\r\n"},
        {"", "Again?"},
        {"n", "done\r\n"},
    }));
    z.bye();
}

TEST(ShellE2E, PipedCommandsEndAtEndOfInput) {
    e2e::TempDir dir;
    e2e::Job job = e2e::run_piped("echo one\necho two;echo three\n", "pty", dir);
    EXPECT_EQ(job.status, 0);
    EXPECT_NE(job.output.find("one\r\n"), std::string::npos);
    EXPECT_NE(job.output.find("two\r\nthree\r\n"), std::string::npos);
}

}  // namespace
