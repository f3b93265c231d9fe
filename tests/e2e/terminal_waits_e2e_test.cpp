// Scripts that wait for words and pastes into slow devices, as a user meets
// them: a login script against a far end that prints a "Last login:" line
// before its prompt, and a paste under txdelay.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "harness.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

TEST(TerminalWaitsE2E, LoginScriptWaitsForTheBoardsPromptPastLastLogin) {
    TempDir work;
    work.write("login.zek",
               "rxwait \"board login:\" 30\n"
               "term ann\n"
               "rxwait \"Password:\" \"login incorrect\" 30\n"
               "if test -w 1; echo asked for the password; fi\n");
    Zek z({"login.zek"}, {}, work.path());
    int far = z.open_line();
    ASSERT_GE(far, 0);
    e2e::write_all(far, "Last login: Mon Jan  4 10:00:00 2027 on ttyS0\r\n");
    usleep(300 * 1000);  // a character wait would have ended on "login:" by now
    e2e::write_all(far, "board login: ");
    std::string got;
    ASSERT_TRUE(e2e::read_until(far, got, "ann\r"));
    EXPECT_EQ(got, "ann\r") << "the name went out before the prompt";
    e2e::write_all(far, "\r\nPassword: ");
    ASSERT_TRUE(z.expect("asked for the password\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    z.bye();
    close(far);
}

TEST(TerminalWaitsE2E, SeveralTextsGiveTheNumberOfTheFirstAndZeroOnTheLimit) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type("rxwait \"login:\" \"Password:\" 20; if test -w 2; echo second; fi\r");
    usleep(200 * 1000);
    e2e::write_all(far, "Password: ");
    ASSERT_TRUE(z.expect("second\r\n"));
    z.type("set pause 10; rxwait \"login:\" \"Password:\" 5; if test -w 2; else echo none; fi\r");
    ASSERT_TRUE(z.expect("rxwait: no text within the time limit\r\n"));
    ASSERT_TRUE(z.expect("none\r\n"));
    z.bye();
    close(far);
}

// The far end reads the paste as it comes; each byte's moment is noted. The
// pauses are a floor the program must keep, whatever the machine's speed: the
// paste cannot take less than the delays it asked for.
TEST(TerminalWaitsE2E, TxdelayPastesEveryByteNoFasterThanAsked) {
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type("set txdelay 5 50; term\r");
    ASSERT_TRUE(z.expect("Terminal Mode"));
    const std::string paste = "setenv bootargs console=ttyS0\rboot\r";
    auto start = std::chrono::steady_clock::now();
    z.type(paste);
    std::string got;
    ASSERT_TRUE(e2e::read_until(far, got, "boot\r"));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.substr(got.size() - paste.size()), paste);
    // Between the first byte and the last: 33 keys' pauses and one line end's.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 33 * 5 + 50);
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
    close(far);
}

}  // namespace
