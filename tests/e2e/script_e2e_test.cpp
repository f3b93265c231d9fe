// Scripts as a user runs them: a start-up script named on the command line,
// run before the first prompt with its arguments, and scripts found along PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

TEST(ScriptE2E, StartupScriptRunsBeforeFirstPrompt) {
    TempDir work;
    work.write("demo.scr",
               "echo started $0 [$1] [$2] [$3]\n"
               "alias greet echo hello $1\n"
               "if yn Carry on?\n"
               "echo carried on\n"
               "fi\n");
    // The -p after the script name is an argument, not an option.
    Zek z({"demo.scr", "a", "-p"}, {}, work.path());
    ASSERT_TRUE(z.expect("started demo.scr [a] [-p] []\r\n"));
    ASSERT_TRUE(z.expect("Carry on?"));
    EXPECT_EQ(z.screen().find(">>"), std::string::npos) << "a prompt came before the script";
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"y", "carried on\r\n"},
        {"", "\r\nC>>"},
        {"greet there\r", "hello a\r\n"},
    }));
    z.bye();
}

TEST(ScriptE2E, MissingStartupScriptStillReachesPrompt) {
    TempDir work;
    Zek z({"nothere.scr", "x"}, {}, work.path());
    ASSERT_TRUE(z.expect("Input file `nothere.scr' not found\r\n"));
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.type("quit\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(ScriptE2E, ScriptCommandSearchesPath) {
    TempDir work;
    std::filesystem::create_directory(work.file("bin"));
    work.write("bin/tool.scr", "echo tool got $1\n");
    Zek z({}, {{"PATH", work.file("bin") + ":/usr/bin:/bin"}}, work.path());
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"", "C>>"},
        {"script nowhere\\tool.scr x\r", "tool got x\r\n"},
        {"script nowhere\\none.scr\r",
         "Input file `nowhere\\none.scr' not found\r\nInvalid command\r\n"},
    }));
    z.bye();
}

}  // namespace
