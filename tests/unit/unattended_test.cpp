// Runs that nobody watches: exit statuses of bye and quit, rxwait that ends
// on a time limit or a hang-up, questions that leave piped commands alone,
// and the keys a far end needs (NUL, BREAK).
#include <gtest/gtest.h>

#include <string>

#include "capture_fixture.h"
#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "serial/driver.h"
#include "terminal/term_commands.h"
#include "terminal/term_loop.h"
#include "transfer/xmodem/wire.h"

namespace zek {
namespace {

class UnattendedTest : public CaptureTest {
  protected:
    // Runs a line that should end the program; its exit status, or -1.
    int exit_status(const std::string& line) {
        return exit_status_of([&] { run(line); });
    }
    void carrier(bool on, Micros at = -1) {
        fake.line.set_status(LINE_CTS | LINE_DSR | (on ? LINE_DCD : 0u), at);
    }
};

TEST_F(UnattendedTest, ByeAndQuitEndWithTheStatusGiven) {
    struct Case {
        const char* line;
        int status;    // -1: refused, the program goes on
        bool hung_up;  // DTR was dropped
    };
    const Case cases[] = {
        {"bye", 0, false},       {"bye 3", 3, false},    {"quit", 0, true},
        {"quit 255", 255, true}, {"bye 256", -1, false}, {"bye -1", -1, false},
        {"bye x", -1, false},    {"bye 2x", -1, false},  {"quit 1 2", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fake.line.events.clear();
        fake.screen.reset();
        EXPECT_EQ(exit_status(c.line), c.status);
        bool dropped = !fake.line.events.empty() && fake.line.events.back() == "DTR off";
        EXPECT_EQ(dropped, c.hung_up);
        if (c.status == -1) {
            EXPECT_NE(err().find("Invalid command"), std::string::npos);
        }
    }
}

TEST_F(UnattendedTest, ScriptTellsTheJobHowItEnded) {
    fake.keyboard.interactive_ = false;
    EXPECT_EQ(exit_status("if !rxwait > 2; bye 2; fi; bye"), 2);
}

TEST_F(UnattendedTest, RxwaitTimeLimit) {
    struct Case {
        const char* line;
        const char* bytes;  // arriving after 1.5 units
        int result;
        bool timed_out;
    };
    const Case cases[] = {
        {"rxwait > 3", "login: >", 1, false},
        {"rxwait > 1", "login: >", 0, true},
        {"rxwait > 3", "login: ", 0, true},
        {"rxwait > soon", "x>", 1, false},  // a word that is no number is ignored, as before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fake.screen.reset();
        Micros start = fake.clock.now();
        fake.line.receive(c.bytes, start + 3 * SECOND / 2);
        EXPECT_EQ(run(c.line), c.result);
        bool timed_out =
            err().find("rxwait: no character within the time limit") != std::string::npos;
        EXPECT_EQ(timed_out, c.timed_out);
        if (c.timed_out) {
            EXPECT_LE(fake.clock.now() - start, 4 * SECOND);
        }
        fake.clock.advance(10 * SECOND);
        mdm_drain();  // what came too late is not the next case's
    }
}

TEST_F(UnattendedTest, RxwaitEndsWhenTheFarEndHangsUp) {
    carrier(true);
    carrier(false, 2 * SECOND);
    EXPECT_EQ(run("rxwait >"), 0);
    EXPECT_NE(err().find("rxwait: the far end hung up"), std::string::npos);
    EXPECT_LT(fake.clock.now(), 2 * SECOND + SECOND / 2);
}

TEST_F(UnattendedTest, RxwaitReadsTheLastBytesAfterAHangUp) {
    carrier(true);
    carrier(false, SECOND);
    fake.line.receive("Password: >", SECOND + 10000);  // trails the hang-up a little
    EXPECT_EQ(run("rxwait >"), 1);
}

TEST_F(UnattendedTest, RxwaitOnALineWithoutCarrierDetectWaitsOn) {
    fake.line.receive("ok>", 60 * SECOND);
    EXPECT_EQ(run("rxwait >"), 1);
}

TEST_F(UnattendedTest, RetryQuestionWithPipedKeysAborts) {
    fake.keyboard.interactive_ = false;
    fake.keyboard.type("rxwait >\r");
    XmRun transfer;
    EXPECT_EQ(xm_ask_retry(transfer), XM_ABORT);
    EXPECT_NE(
        out().find("Retry Ignore Abort ? Abort (not asked: the keys come from a pipe or file)"),
        std::string::npos);
    EXPECT_EQ(fake.keyboard.pending(), 9u);  // the next command is left whole
}

TEST_F(UnattendedTest, FailedReceiveWithPipedKeysLeavesTheNextLine) {
    fake.keyboard.interactive_ = false;
    fake.keyboard.type("rxwait >\r");
    EXPECT_EQ(run("rn " + path("news.bin")), 0);
    EXPECT_NE(out().find("Aborting."), std::string::npos);
    EXPECT_EQ(fake.keyboard.pending(), 9u);
}

TEST_F(UnattendedTest, CaptureQuestionsWithPipedKeysSave) {
    fake.keyboard.interactive_ = false;
    ASSERT_EQ(run("cap open " + path("cap.txt")), 1);
    fill("kept");
    fake.keyboard.type("echo next\r");
    cap_offer_save();
    EXPECT_EQ(read("cap.txt"), "kept");
    EXPECT_NE(out().find("Save Capture buffer first Y/N ? Yes (not asked"), std::string::npos);
    EXPECT_EQ(fake.keyboard.pending(), 10u);
}

TEST_F(UnattendedTest, CtrlAtSendsNul) {
    fake.keyboard.type(std::string("a\0b", 3), 0);
    fake.keyboard.type(STOP_TWICE, SECOND);
    EXPECT_EQ(run("term"), 1);
    EXPECT_EQ(fake.line.sent, std::string("a\0b", 3));
}

TEST_F(UnattendedTest, StopKeyAndBSendsABreak) {
    struct Case {
        const char* name;
        std::string keys;
        bool can_break;
        bool sent;
    };
    const Case cases[] = {
        {"letter", std::string(1, STOP_KEY) + "b", true, true},
        {"control_code", std::string(1, STOP_KEY) + "\x02", true, true},
        {"line_without_break", std::string(1, STOP_KEY) + "B", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.line.events.clear();
        fake.line.sent.clear();
        fake.screen.reset();
        fake.line.can_break = c.can_break;
        Micros now = fake.clock.now();
        fake.keyboard.type("x" + c.keys, now);
        fake.keyboard.type(STOP_TWICE, now + 2 * SECOND);
        EXPECT_EQ(run("term"), 1);
        EXPECT_EQ(fake.line.sent, "x");
        EXPECT_EQ(!fake.line.events.empty() && fake.line.events.back() == "BREAK", c.sent);
        EXPECT_EQ(err().find("This line cannot send a BREAK") != std::string::npos, !c.sent);
    }
}

TEST_F(UnattendedTest, BrkCommand) {
    EXPECT_EQ(run("brk"), 1);
    EXPECT_EQ(fake.line.events.back(), "BREAK");
    fake.line.can_break = false;
    EXPECT_EQ(run("brk"), 0);
    EXPECT_NE(err().find("This line cannot send a BREAK"), std::string::npos);
    fake.screen.reset();
    run("brk now");
    EXPECT_NE(err().find("Invalid command"), std::string::npos);
}

// A caller's line ends as the caller's terminal sends them: CR, LF, CR LF or
// CR NUL, each one Enter, the next line whole.
TEST_F(UnattendedTest, EveryCallerLineEndIsOneEnter) {
    const std::string ends[] = {"\r", "\n", "\r\n", std::string("\r\0", 2)};
    serve();
    for (const std::string& end : ends) {
        SCOPED_TRACE(testing::PrintToString(end));
        fake.line.receive("one" + end + "two" + end);
        char line[CON_LINE_MAX + 1] = "";
        con_readline(line, CON_LINE_MAX);
        EXPECT_STREQ(line, "one");
        con_readline(line, CON_LINE_MAX);
        EXPECT_STREQ(line, "two");
    }
}

// A caller whose terminal echoes for itself sees each key once: the editor
// does not echo to it, the host's screen still shows the line, and what the
// command writes still reaches the caller.
TEST_F(UnattendedTest, CallerThatEchoesItselfGetsNoEcho) {
    serve();
    fake.line.wants_echo = false;
    fake.line.receive("echo hi\rrem\r");
    char line[CON_LINE_MAX + 1] = "";
    con_readline(line, CON_LINE_MAX);
    EXPECT_STREQ(line, "echo hi");
    EXPECT_EQ(fake.line.sent, "");
    EXPECT_EQ(out(), "echo hi\r\n");
    run(line);
    EXPECT_EQ(fake.line.sent, "\r\n");  // echo's newline goes to the caller, as ever
    EXPECT_EQ(output_mirrored(), 1);
}

// Terminal mode withdraws the echo (the caller's terminal should echo); the
// line editor offers it again.
TEST_F(UnattendedTest, EchoOfferFollowsTheMode) {
    serve();
    fake.line.receive("x\r");
    char line[CON_LINE_MAX + 1] = "";
    con_readline(line, CON_LINE_MAX);
    fake.keyboard.type(STOP_TWICE, fake.clock.now());
    term_loop(-1);
    fake.line.receive("y\r");
    con_readline(line, CON_LINE_MAX);
    EXPECT_EQ(fake.line.echo_offers, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace zek
