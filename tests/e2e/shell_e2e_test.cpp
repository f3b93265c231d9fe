// The program as a user meets it in a terminal: banner, options, the
// start-up file in the configuration directory, prompt, line editing,
// messages, and commands from a pipe.
#include <gtest/gtest.h>

#include <filesystem>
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
    // Only the prefix is matched, because the number of the pseudo-terminal differs from run to
    // run.
    ASSERT_TRUE(z.expect("Line: /dev/pts/"));
    ASSERT_TRUE(z.expect("\r\nC>>"));
    z.bye();
}

// Letters grouped behind one dash are judged one at a time, so `-px` brings a report naming x
// alone. Unknown letters do not stop the start: the prompt still comes and the exit status is 0.
TEST(ShellE2E, OptionsReportUnknownLettersAfterBanner) {
    Zek z({"-px", "-Dq"});
    ASSERT_TRUE(z.expect("for the IBM-PC"));
    ASSERT_TRUE(z.expect("ERROR: Unknown option -x \a\r\n"));
    ASSERT_TRUE(z.expect("ERROR: Unknown option -q \a\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    // unread() holds only what follows the last match, so this looks for a report that comes after
    // the prompt.
    EXPECT_EQ(z.unread().find("Unknown"), std::string::npos);
    z.type("quit\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

TEST(ShellE2E, EditingRecallAndMessages) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    // The backspace takes back the x, leaving "ech", and "o hi" completes it to "echo hi". On the
    // screen the erasure is backspace, space, backspace.
    z.type_slowly("echx\bo hi\r");
    ASSERT_TRUE(z.expect("echx\b \bo hi\r\nhi\r\n\r\nC>>"));
    // Each pair types its first string and waits for the second; an empty first string only waits.
    // Answering n to `!yn` makes the condition true, so "staying" is echoed; the loop runs once
    // for y, asks again and ends on n.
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

// The input has no quit, so end of input alone must end the program with status 0.
TEST(ShellE2E, PipedCommandsEndAtEndOfInput) {
    e2e::TempDir dir;
    e2e::Job job = e2e::run_piped("echo one\necho two;echo three\n", "pty", dir);
    EXPECT_EQ(job.status, 0);
    EXPECT_NE(job.output.find("one\r\n"), std::string::npos);
    EXPECT_NE(job.output.find("two\r\nthree\r\n"), std::string::npos);
}

// A start-up file of `text` at `path` in `dir`, its folders made.
void start_up_file(const e2e::TempDir& dir, const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(path)).parent_path());
    dir.write(path, text);
}

TEST(ShellE2E, StartUpFileRunsBeforeThePrompt) {
    e2e::TempDir config;
    // The bare `set` lists the settings, which shows that the line before it in the file took
    // effect.
    start_up_file(config, "zek/zekrc", "set display ansi\necho from the start-up file\nset\n");
    Zek z({}, {{"XDG_CONFIG_HOME", config.path()}});
    ASSERT_NO_FATAL_FAILURE(
        z.play({{"", "from the start-up file\r\n"}, {"", "display = ansi,"}, {"", "C>>"}}));
    z.bye();
}

TEST(ShellE2E, StartUpFileUnderHomeAndGivenWayToANamedScript) {
    e2e::TempDir home;
    start_up_file(home, ".config/zek/zekrc", "echo home file\n");
    home.write("named.zek", "echo named script\n");
    // With XDG_CONFIG_HOME empty the file is looked for in .config under HOME. Both runs share
    // this environment, so only the named script differs.
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", ""}, {"HOME", home.path()}};
    {
        Zek z({}, env);
        ASSERT_NO_FATAL_FAILURE(z.play({{"", "home file\r\n"}, {"", "C>>"}}));
    }
    Zek z({home.file("named.zek")}, env);
    ASSERT_NO_FATAL_FAILURE(z.play({{"", "named script\r\n"}, {"", "C>>"}}));
    // screen() keeps matched text too, so the search also covers what came before the prompt.
    EXPECT_EQ(z.screen().find("home file"), std::string::npos);
}

// No file: nothing is said; the banner comes straight before the prompt.
TEST(ShellE2E, MissingStartUpFileSaysNothing) {
    Zek z({}, {{"XDG_CONFIG_HOME", "/nonexistent/config"}});
    ASSERT_TRUE(z.expect("C>>"));
    std::string before = z.screen().substr(0, z.screen().find("C>>"));
    EXPECT_EQ(before.find("zekrc"), std::string::npos);
    EXPECT_EQ(before.find("not found"), std::string::npos);
}

}  // namespace
