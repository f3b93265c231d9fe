// Host mode: the remote command, the host's keys, the messages both ways, the
// caller's lines at the prompt and the end of host mode.
#include "host/host_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "console/input.h"
#include "console/output.h"
#include "core/settings.h"
#include "files/paths.h"
#include "fixture.h"
#include "shell/options.h"
#include "shell/startup.h"

namespace zek {
namespace {

const std::string OFF_LINE = "*****  HOST GOING OFF LINE   *****\a\a";

class HostTest : public ZekTest {
  protected:
    void clear() {
        fake.screen.reset();
        fake.line.sent.clear();
    }
    // The prompt as the program writes it, with the current drive.
    std::string prompt(const char* ends) {
        return "\r\n" + std::string(1, current_drive()[0]) + ends;
    }
    // Keys typed at the host's keyboard one at a time from virtual time `at`.
    void host_types(const std::string& keys, Micros at) {
        for (char k : keys) fake.keyboard.type(std::string(1, k), at++);
    }
};

TEST_F(HostTest, RemoteHandsTheShellToTheCaller) {
    serve();
    EXPECT_EQ(remote_user(), 1);
    EXPECT_EQ(output_mirrored(), 1);
    EXPECT_TRUE(fake.line.events.empty());  // the modem lines are not touched
    fake.line.receive("echo hi\r");
    shell_turn();
    EXPECT_EQ(out(), prompt("=>") + "echo hi\r\nhi\r\n");
    // echo's text is for the host's screen; its newline goes to the caller too.
    EXPECT_EQ(fake.line.sent, prompt("=>") + "echo hi\r\n\r\n");
}

struct KeyCase {
    const char* name;
    int key;
    bool echo_before;    // the local display when the key is pressed
    std::string screen;  // what the host's screen shows
    std::string sent;    // what the caller receives
    int result;          // what the caller's wait gets
    bool echo_after;     // the local display afterwards
    int remote_after;    // remote_user afterwards
};

TEST_F(HostTest, HostKeys) {
    const KeyCase cases[] = {
        {"help", '?', 1, "\r\nRemote Echo Message Quit ?-Help\r\n", "", 0, 1, 1},
        {"help_h_lower", 'h', 1, "\r\nRemote Echo Message Quit ?-Help\r\n", "", 0, 1, 1},
        {"help_echo_off", 'H', 0, "\n\rRemote Echo Message Quit ?-Help\r\n", "", 0, 0, 1},
        {"echo_off", 'e', 1, "Echo OFF", "", 0, 0, 1},
        {"echo_on", 'E', 0, "\n\rEcho ON", "", 0, 1, 1},
        {"unknown", 'x', 1, "?\a", "", 0, 1, 1},
        {"unknown_echo_off", '\x1b', 0, "\n\r?\a", "", 0, 0, 1},
        {"release", 'r', 0, "\n\r" + OFF_LINE, OFF_LINE, 13, 1, 0},
        {"stop_key_releases", 31, 1, OFF_LINE, OFF_LINE, 13, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        serve();
        set_local_display(c.echo_before);
        EXPECT_EQ(host_key(c.key), c.result);
        EXPECT_EQ(fake.screen.all, c.screen);
        EXPECT_EQ(fake.line.sent, c.sent);
        EXPECT_EQ(local_display_on(), c.echo_after);
        EXPECT_EQ(remote_user(), c.remote_after);
        EXPECT_EQ(output_mirrored(), c.remote_after);
        EXPECT_TRUE(fake.line.events.empty());  // R keeps the call up
    }
}

TEST_F(HostTest, ChangedStopKeyReleasesAndUnderscoreIsUnknown) {
    serve();
    settings().stop_key = 2;
    EXPECT_EQ(host_key(31), 0);
    EXPECT_EQ(out(), "?\a");
    EXPECT_EQ(host_key(2), KEY_CR);
    EXPECT_EQ(remote_user(), 0);
}

TEST_F(HostTest, QuitEndsAtOnceWithZero) {
    serve();
    EXPECT_EQ(exit_status_of([] { host_key('q'); }), 0);
    EXPECT_EQ(out(), OFF_LINE);
    EXPECT_EQ(fake.line.sent, OFF_LINE);
    EXPECT_TRUE(fake.line.events.empty());  // no hang-up, unlike quit
}

TEST_F(HostTest, EchoPressedTwiceAtThePrompt) {
    serve();
    host_types("ee", 1);
    fake.line.receive("rem\r", 10);
    shell_turn();
    // Off for the rest of the line, so the caller's typing is hidden; then on.
    EXPECT_EQ(out(), prompt("=>") + "Echo OFF\n\rEcho ONrem\r\n");
    EXPECT_EQ(fake.line.sent, prompt("=>") + "rem\r\n");
    EXPECT_EQ(local_display_on(), 1);
}

TEST_F(HostTest, EchoOffAtThePromptLastsUntilTheLineEnds) {
    serve();
    host_types("e", 1);
    fake.line.receive("echo hi\r", 10);
    shell_turn();
    EXPECT_EQ(out(), prompt("=>") + "Echo OFFhi\r\n");
    EXPECT_EQ(fake.line.sent, prompt("=>") + "echo hi\r\n\r\n");
}

// The host's keyboard is looked at before the caller's bytes, however many
// are waiting: a caller's flood never holds off the host's keys.
TEST_F(HostTest, HostKeyBeforeBytesFromTheLine) {
    serve();
    fake.line.receive(std::string(5000, 'a'));
    fake.keyboard.type("x");
    EXPECT_EQ(con_getkey(), 'a');
    EXPECT_EQ(fake.keyboard.pending(), 0u);
    EXPECT_NE(out().find("?\a"), std::string::npos) << out();
}

TEST_F(HostTest, HostMessageEndsTheCallersHalfLine) {
    serve();
    fake.line.receive("echo hi", 1);
    host_types("m", 10);
    host_types("helx\blo\r", 20);
    shell_turn();
    const std::string header = "\r\n**** Message from HOST ****\r\n\a";
    const std::string message = "helx\b \blo\r\n";
    EXPECT_EQ(out(),
              prompt("=>") + "echo hi" + header + "Enter Message : " + message + "\r\nhi\r\n");
    EXPECT_EQ(fake.line.sent, prompt("=>") + "echo hi" + header + message + "\r\n\r\n");
    EXPECT_EQ(remote_user(), 1);
    EXPECT_EQ(output_mirrored(), 1);
}

TEST_F(HostTest, ReleaseDropsTheCallersHalfLine) {
    serve();
    set_local_display(false);
    fake.line.receive("quit", 1);  // would end the program if run as the host
    host_types("r", 10);
    shell_turn();
    EXPECT_EQ(remote_user(), 0);
    EXPECT_EQ(output_mirrored(), 0);
    EXPECT_EQ(local_display_on(), 1);
    EXPECT_EQ(fake.line.sent, prompt("=>") + "quit" + OFF_LINE);
    clear();
    host_types("echo local\r", 20);
    shell_turn();
    EXPECT_EQ(out(), prompt(">>") + "echo local\r\nlocal\r\n");
    EXPECT_EQ(fake.line.sent, "");
}

TEST_F(HostTest, CallerHangingUpEndsHostMode) {
    serve();
    fake.line.receive("quit", 1);
    fake.line.set_status(LINE_CTS | LINE_DSR, 10);
    shell_turn();
    EXPECT_EQ(remote_user(), 0);
    EXPECT_EQ(output_mirrored(), 0);
    EXPECT_EQ(out(), prompt("=>") + "quit\r\n*****  CARRIER LOST  *****\a\r\n");
    clear();
    host_types("rem\r", 20);
    shell_turn();
    EXPECT_EQ(out(), prompt(">>") + "rem\r\n");
}

// A caller's way out hangs up their call (whatever their rights) and the rest
// of their line does not run; the host's prompt is back.
TEST_F(HostTest, CallersByeQuitExitLogoutHangUp) {
    for (const char* word : {"bye", "QUIT 3", "exit", "logout"}) {
        for (bool opt_p : {false, true}) {
            SCOPED_TRACE(std::string(word) + (opt_p ? " with -p" : ""));
            reset_all_state();
            options().opt_p = opt_p;
            serve();
            clear();
            fake.line.receive(std::string(word) + "; echo after\r", 1);
            try {
                shell_turn();
            } catch (const FakeExit&) {
                ADD_FAILURE() << "the program ended";
            }
            EXPECT_EQ(remote_user(), 0);
            EXPECT_EQ(fake.line.sent, prompt("=>") + word + "; echo after\r\n\r\nGoodbye.\r\n");
            ASSERT_FALSE(fake.line.events.empty());
            EXPECT_EQ(fake.line.events.back(), "DTR off");
            EXPECT_NE(out().find("**** The caller said goodbye: the call is hung up ****"),
                      std::string::npos);
            EXPECT_EQ(out().find("after\r\n", out().find("echo after") + 11), std::string::npos);
        }
    }
    // The local user's logout is the caller's alone.
    reset_all_state();
    EXPECT_EQ(run("logout"), 0);
    EXPECT_EQ(err(), "logout not allowed from remote user.\a\r\n");
}

// The notice's own output looks at the carrier too: however far output has
// gone towards its next look, the notice is shown once and whole.
TEST_F(HostTest, CarrierLostNoticeIsShownOnceWhereverOutputStands) {
    const std::string notice = "*****  CARRIER LOST  *****\a";
    for (std::size_t length = 0; length < 70; ++length) {
        SCOPED_TRACE(length);
        reset_all_state();
        serve();
        fake.line.receive("echo " + std::string(length, 'x') + "\r", 1);
        fake.line.set_status(LINE_CTS | LINE_DSR, 10);
        for (int turn = 0; turn < 3 && remote_user(); ++turn) shell_turn();
        const std::string& all = fake.screen.all;
        std::size_t first = all.find(notice);
        ASSERT_NE(first, std::string::npos) << all;
        EXPECT_EQ(all.find("CARRIER", first + notice.size()), std::string::npos) << all;
        EXPECT_EQ(remote_user(), 0);
    }
}

TEST_F(HostTest, CarrierNotUpAtRemoteIsNotWatched) {
    // A line without carrier detect (a plain cable): the caller keeps the shell
    // whatever the lines do, until the host releases it.
    ASSERT_EQ(run("remote"), 1);
    fake.line.receive("rem\r", 10);
    shell_turn();
    EXPECT_EQ(remote_user(), 1);
    EXPECT_EQ(fake.line.sent, prompt("=>") + "rem\r\n");
}

TEST_F(HostTest, MessageFromCallerOnItsOwnLine) {
    serve();
    set_local_display(false);              // the host's echo is off: the message shows all the same
    fake.line.receive("need help\r", 10);  // typed after the notice
    EXPECT_EQ(run("msg"), 1);
    EXPECT_EQ(out(), "\r\n**** Message from REMOTE ****\r\n\aneed help\r\n");
    EXPECT_EQ(
        fake.line.sent,
        "\r\n**** HOST waiting for Message from REMOTE ****\r\n\aEnter Message : need help\r\n");
    EXPECT_EQ(local_display_on(), 0);
}

struct MsgCase {
    const char* name;
    const char* line;
    std::string screen;  // after the two headers
    std::string sent;    // after the received header
};

TEST_F(HostTest, MessageFromCallerAsWords) {
    const MsgCase cases[] = {
        {"words", "msg hello  there", "hello  there\r\n", "\r\n"},
        {"no_newline", "msg -n hello", "hello", ""},
        {"display_word", "msg off", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        serve();
        EXPECT_EQ(run(c.line), 1);
        EXPECT_EQ(out(),
                  "\r\n**** Message from REMOTE ****\r\n\a\r\n**** Host received Message ==> " +
                      c.screen);
        EXPECT_EQ(fake.line.sent, "\r\n**** Host received Message ==> " + c.sent);
        EXPECT_EQ(local_display_on(), 1);
    }
}

TEST_F(HostTest, CallerPausesOutputAndHostKeysWorkMeanwhile) {
    serve();
    fake.line.receive("help\r\x13");  // Ctrl-S right behind the line
    host_types("?", 10);
    fake.line.receive("x", 20);  // resumes
    shell_turn();
    const std::string start = prompt("=>") + "help\r\nCommands:\r\n";
    ASSERT_EQ(out().substr(0, start.size()), start);
    EXPECT_EQ(out().substr(start.size(), 35), "\r\nRemote Echo Message Quit ?-Help\r\n");
    EXPECT_NE(out().find("echo,  "), std::string::npos);  // the listing went on
    EXPECT_EQ(fake.line.sent.find("Remote"), std::string::npos);
}

// E pressed outside line input (here during the caller's pause) lasts: the
// host then sees the caller's typing and the error lines, not the output.
TEST_F(HostTest, EchoOffOutsideLineInputLasts) {
    serve();
    fake.line.receive("help\r\x13");
    host_types("e", 10);
    fake.line.receive(" ", 20);
    shell_turn();
    EXPECT_EQ(local_display_on(), 0);
    const std::string shown = prompt("=>") + "help\r\nCommands:\r\nEcho OFF";
    EXPECT_EQ(out(), shown);
    EXPECT_NE(fake.line.sent.find("unalias,  "), std::string::npos);  // the caller got it all
    fake.line.receive("help\r", 30);
    shell_turn();
    fake.line.receive("xyz:\r", 40);
    shell_turn();
    EXPECT_EQ(out(), shown + "help\r\nxyz:\r\n");
    EXPECT_EQ(err(), "Invalid command\r\n");
}

TEST_F(HostTest, CallerStopsListingWithCtrlC) {
    serve();
    fake.line.receive("help\r\x03");
    shell_turn();
    const std::string start = prompt("=>") + "help\r\nCommands:\r\n";
    ASSERT_EQ(fake.line.sent.substr(0, start.size()), start);
    std::string listed = fake.line.sent.substr(start.size());
    EXPECT_EQ(listed, "dir,  \r\n");
}

TEST_F(HostTest, QuestionsAreAnsweredAtTheLocalKeyboard) {
    options().opt_p = true;
    serve();
    fake.line.receive("yn Go?\ry");  // the caller's y is no answer
    host_types("n", 10);
    shell_turn();
    EXPECT_EQ(fake.line.sent, prompt("=>") + "yn Go?\r\nGo? (y/n) n\r\n");
    EXPECT_EQ(fake.keyboard.pending(), 0u);  // the host's n answered
}

struct ShownCase {
    const char* name;
    int remote;
    const char* line;
    std::string screen;  // the host's screen, standard output only
};

TEST_F(HostTest, CallerTextNeverDrivesTheHostsTerminal) {
    const ShownCase cases[] = {
        {"caller_echo_escape", 1, "echo \\27[2J\\14x", "^[[2J^Nx\r\n"},
        {"caller_msg_title", 1, "msg -n '\\27]0;owned\\7'",
         "\r\n**** Message from REMOTE ****\r\n\a\r\n"
         "**** Host received Message ==> ^[]0;owned\a"},
        {"caller_tab_bs_bell_kept", 1, "echo a\\tb\\bc\\7", "a\tb\bc\a\r\n"},
        {"local_echo_escape", 0, "echo \\27[1m", "\x1b[1m\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        if (c.remote) serve();
        fake.screen.reset();
        run(c.line);
        EXPECT_EQ(out(), c.screen);
    }
}

TEST_F(HostTest, CallersTypedControlsShowAsCarets) {
    serve();
    fake.line.receive(std::string("rem \x1b[2J\x0e\r"));
    shell_turn();
    EXPECT_EQ(out(), prompt("=>") + "rem ^[[2J^N\r\n");
}

}  // namespace
}  // namespace zek
