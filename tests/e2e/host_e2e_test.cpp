// Host mode as its two users meet it: the host at the program's terminal and a
// caller on the far end of its line, typing lines and reading the echo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "tcp_peer.h"

namespace {

using e2e::Zek;

using e2e::OFF_LINE;

// The far end of the line, read as the caller's terminal shows it.
using Caller = e2e::NetPeer;

using e2e::serve_caller;

TEST(HostE2E, CallerRunsCommandsAndHostUsesItsKeys) {
    Zek z;
    Caller c(z.open_line(), false);
    serve_caller(z, c);

    // Each line of the caller's: the keys, then what the caller's screen and
    // the host's show next ("" for nothing to wait for).
    struct Line {
        const char* keys;
        const char* caller_sees;
        const char* host_sees;
    };
    const Line lines[] = {
        // echo's text is for the host alone
        {"echo hi\r", "echo hi\r\n\r\n\r\nC=>", "echo hi\r\nhi\r\n\r\nC=>"},
        {"help\r", "Commands:\r\n", ""},
        {"", "\r\n\r\nC=>", "\r\n\r\nC=>"},
        {"dos\r", "dos not allowed from remote user.\a\r\n\r\nC=>",
         "dos not allowed from remote user.\a\r\n"},
        {"msg hello there\r", "msg hello there\r\n\r\n**** Host received Message ==> \r\n\r\nC=>",
         "\r\n**** Message from REMOTE ****\r\n\a\r\n"
         "**** Host received Message ==> hello there\r\n"},
        {"msg\r", "\r\n**** HOST waiting for Message from REMOTE ****\r\n\aEnter Message : ",
         "\r\n**** Message from REMOTE ****\r\n\a"},
        {"call me\r", "call me\r\n\r\nC=>", "call me\r\n\r\nC=>"},
    };
    for (const Line& line : lines) {
        c.type(line.keys);
        ASSERT_TRUE(c.expect(line.caller_sees)) << line.keys;
        ASSERT_TRUE(z.expect(line.host_sees)) << line.keys;
    }

    // The echo key, twice: on the host's screen only.
    ASSERT_NO_FATAL_FAILURE(z.play({{"e", "Echo OFF"}, {"e", "\n\rEcho ON"}}));

    // The host's message ends the caller's half-typed line as if entered.
    c.type("echo half");
    ASSERT_TRUE(z.expect("echo half"));
    z.type("m");
    ASSERT_TRUE(c.expect("echo half\r\n**** Message from HOST ****\r\n\a"));
    ASSERT_TRUE(z.expect("Enter Message : "));
    z.type("going soon\r");
    ASSERT_TRUE(c.expect("going soon\r\n\r\n\r\n\r\nC=>"));
    ASSERT_TRUE(z.expect("going soon\r\n\r\nhalf\r\n\r\nC=>"));

    z.type("r");
    ASSERT_TRUE(c.expect(OFF_LINE));
    ASSERT_TRUE(z.expect(OFF_LINE + "\r\n\r\nC>>"));
    z.type("echo local\r");
    ASSERT_TRUE(z.expect("local\r\n\r\nC>>"));
    EXPECT_EQ(c.unread(0.3), "");  // nothing more reaches the caller
    // The host's own texts never reached the caller.
    EXPECT_EQ(c.all().find("Echo O"), std::string::npos);
    std::size_t prompt_for_msg = c.all().find("Enter Message");  // the caller's own msg
    EXPECT_EQ(c.all().find("Enter Message", prompt_for_msg + 1), std::string::npos);
    z.bye();
}

TEST(HostE2E, QuitKeyEndsAtOnceWithTerminalRestored) {
    Zek z;
    termios before = z.terminal();
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    c.type("rem wait");
    ASSERT_TRUE(z.expect("rem wait"));
    z.type("q");
    ASSERT_TRUE(c.expect(OFF_LINE));
    EXPECT_EQ(z.wait_exit(), 0);
    termios after = z.terminal();
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_EQ(z.unread().find("Save"), std::string::npos);  // no capture question on the way out
}

TEST(HostE2E, StopKeyReleasesLikeR) {
    Zek z;
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    z.type("\x1f");
    ASSERT_TRUE(c.expect(OFF_LINE));
    ASSERT_TRUE(z.expect("\r\nC>>"));
    c.type("echo ignored\r");  // the caller is no longer read
    z.type("echo mine\r");
    ASSERT_TRUE(z.expect("mine\r\n"));
    EXPECT_EQ(z.unread().find("ignored"), std::string::npos);
    z.bye();
}

TEST(HostE2E, HangingUpEndsHostModeWithoutRunningTheHalfLine) {
    Zek z;
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    c.type("quit");
    ASSERT_TRUE(z.expect("quit"));
    c.hang_up();
    ASSERT_TRUE(z.expect(e2e::CARRIER_LOST));
    z.type("echo back\r");
    ASSERT_TRUE(z.expect("back\r\n"));
    EXPECT_TRUE(z.running());
    z.bye();
}

TEST(HostE2E, CallerCannotDriveTheHostsTerminal) {
    Zek z;
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    const char* lines[] = {
        "echo '\\27[2J\\27]0;owned\\7\\14'\r",  // escapes that echo resolves
        "msg '\\27[5m\\15'\r",                  // the same through a message
        "rem \x1b[31m\x0e\x1b]2;x\x07\r",       // raw control bytes typed
        "\x1b[?1049h\r",                        // a raw sequence as a command
    };
    for (const char* line : lines) {
        c.type(line);
        ASSERT_TRUE(c.expect("\r\nC=>")) << line;
    }
    c.type("msg\r");
    ASSERT_TRUE(c.expect("Enter Message : "));
    c.type(
        "\x1b"
        "c\x0e\r");
    ASSERT_TRUE(c.expect("\r\nC=>"));
    c.type("echo done\r");
    ASSERT_TRUE(z.expect("done\r\n"));
    EXPECT_EQ(z.screen().find('\x1b'), std::string::npos);
    EXPECT_EQ(z.screen().find('\x0e'), std::string::npos);
    EXPECT_EQ(z.screen().find('\x0f'), std::string::npos);
    EXPECT_NE(z.screen().find("^[[2J^[]0;owned\a^N"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.bye();
}

TEST(HostE2E, CallerPausesAndStopsOutput) {
    Zek z;
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    c.type("help\r\x13");  // Ctrl-S right behind the line
    ASSERT_TRUE(c.expect("Commands:\r\n"));
    z.type("?");  // the host's keys work during the caller's pause
    ASSERT_TRUE(z.expect("Commands:\r\n\r\nRemote Echo Message Quit ?-Help\r\n"));
    c.type(" ");
    ASSERT_TRUE(c.expect("help,  "));
    ASSERT_TRUE(c.expect("\r\nC=>"));
    c.type("help\r\x03");  // Ctrl-C stops the listing after the first name
    ASSERT_TRUE(c.expect("Commands:\r\ndir,  \r\n\r\nC=>"));
    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.bye();
}

TEST(HostE2E, CallerListsAndTypesHostFiles) {
    e2e::TempDir dir;
    dir.write("NOTE.TXT", "hello note\n");
    Zek z({}, {}, dir.path());
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    c.type("dir\r");
    ASSERT_TRUE(c.expect("NOTE    .TXT       11  "));
    ASSERT_TRUE(c.expect("\r\nC=>"));
    c.type("type NOTE.TXT\r");
    ASSERT_TRUE(c.expect("\r\nListing `NOTE.TXT'\r\nhello note\r\n")) << c.unread(0);
    ASSERT_TRUE(c.expect("\r\nC=>"));
    ASSERT_TRUE(z.expect("hello note\r\n"));
    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.bye();
}

// Every command that is only the host's, refused by name; none of them runs.
TEST(HostE2E, EveryLocalOnlyCommandIsRefused) {
    const char* refused[] = {"del x",      "era x",    "erase x", "mdm off", "remote", "baud 300",
                             "set pace 5", "script x", "listen",  "sleep 1", "yn ok?", "test cd",
                             "term",       "rxwait x", "cap on",  "cls",     "dos"};
    Zek z;
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    for (const char* line : refused) {
        std::string name(line, std::string(line).find(' ') == std::string::npos
                                   ? std::string(line).size()
                                   : std::string(line).find(' '));
        c.type(std::string(line) + "\r");
        ASSERT_TRUE(c.expect(name + " not allowed from remote user.\a\r\n\r\nC=>")) << line;
    }
    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.bye();
}

// With -p the caller may erase, but the question about the whole directory is
// the host's to answer.
TEST(HostE2E, EraseQuestionIsAnsweredAtTheHostsKeyboard) {
    e2e::TempDir dir;
    dir.write("keep.txt", "x");
    Zek z({"-p"}, {}, dir.path());
    Caller c(z.open_line(), false);
    serve_caller(z, c);
    c.type("erase *.*\r");
    ASSERT_TRUE(c.expect("Are you sure Y/N ? "));
    c.type("y\r");  // not the answer: the caller's keys wait for the next prompt
    z.type("n\r");
    ASSERT_TRUE(c.expect("\r\nC=>"));
    ASSERT_TRUE(c.expect("Invalid command\r\n\r\nC=>"));  // the caller's y, as a command
    EXPECT_EQ(dir.read("keep.txt"), "x");
    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.bye();
}

}  // namespace
