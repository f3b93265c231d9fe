// The current user changes inside a line: what was begun for one user never
// goes on for the other, and the shell starts each user afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/output.h"
#include "fixture.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "shell/aliases.h"
#include "shell/startup.h"

namespace zek {
namespace {

// Who each probe statement ran as (1 a caller, 0 the local user).
std::vector<int> probes;

int probe(int, char**) {
    probes.push_back(remote_user());
    return 1;
}
int release(int, char**) {
    host_key('R');
    return 1;
}

const CommandEntry PROBE_TABLE[] = {
    {"probe", probe, 0}, {"release", release, 0}, {"remote", cmd_remote, 0}, {nullptr, nullptr, 0}};

class UserChangeTest : public ZekTest {
  protected:
    void SetUp() override { probes.clear(); }
    int run_probed(const std::string& line) { return run(line, PROBE_TABLE); }
};

TEST_F(UserChangeTest, NoStatementRunsForTheOtherUser) {
    struct Case {
        int caller;        // the line begins as a caller's
        const char* line;  // the user changes at release or remote
        std::vector<int> ran;
    };
    const Case cases[] = {
        {1, "probe; release; probe", {1}},
        {1, "while probe; release; end; probe", {1}},
        {1, "if probe; release; else probe; fi; probe", {1}},
        {0, "probe; remote; probe", {0}},
        {0, "while probe; remote; end", {0}},
    };
    for (const Case& c : cases) {
        reset_all_state();
        probes.clear();
        if (c.caller) serve();
        run_probed(c.line);
        EXPECT_EQ(probes, c.ran) << c.line;
        EXPECT_NE(remote_user(), c.caller) << c.line;
    }
}

TEST_F(UserChangeTest, ScriptsAndAliasTextsStopAtTheChange) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zek-user-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    drives_configure(nullptr, pattern);
    std::ofstream(fs::path(pattern) / "hand.scr") << "remote\necho script-went-on\n";
    fake.line.set_status(LINE_CTS | LINE_DSR | LINE_DCD);
    run("alias hand 'remote; echo alias-went-on'");
    run("hand; echo line-went-on");
    EXPECT_EQ(remote_user(), 1);
    fake.keyboard.type("r", 10);
    shell_turn();
    EXPECT_EQ(remote_user(), 0);
    run("script hand.scr");
    EXPECT_EQ(remote_user(), 1);
    EXPECT_EQ(out().find("went-on"), std::string::npos) << out();
    fs::remove_all(pattern);
    drives_reset();
}

TEST_F(UserChangeTest, TheHostStartsAfreshAfterTheCaller) {
    serve();
    run("while rem; if rem; end");
    EXPECT_EQ(flow_depth(), FLOW_DEPTH_MAX);  // capped, never wrapped
    EXPECT_NE(err().find("Blocks nested deeper than 1000\r\n"), std::string::npos);
    run("fi; if !rem");
    EXPECT_NE(skip_level(), 0);
    fake.keyboard.type("r", 10);  // while the caller is at the prompt
    shell_turn();
    ASSERT_EQ(remote_user(), 0);
    EXPECT_EQ(flow_depth(), 0);
    EXPECT_EQ(skip_level(), 0);
    fake.screen.reset();
    run("echo host");
    EXPECT_EQ(out(), "host\r\n");
}

TEST_F(UserChangeTest, TheRecallLineIsPerUser) {
    fake.keyboard.type("echo secret\r");
    shell_turn();
    serve();
    fake.screen.reset();
    fake.line.receive("\x12\r");
    shell_turn();
    EXPECT_EQ(out().find("secret"), std::string::npos) << out();
}

TEST_F(UserChangeTest, CallersAliasesAreItsOwnAndGoWithTheCall) {
    run("alias bbs term hunter2");
    run("alias off");
    serve();
    fake.line.receive("alias mine echo m\r");
    shell_turn();  // the caller's first turn
    fake.screen.reset();
    // The host's name is no alias to the caller: the caller's own is made
    // and taken away, the host's never touched.
    EXPECT_EQ(run("alias bbs echo caller"), 1);
    EXPECT_EQ(run("unalias bbs"), 1);
    EXPECT_EQ(run("unalias bbs"), 0);
    run("alias");
    run("mine");  // aliases are on for the caller
    EXPECT_EQ(out().find("hunter2"), std::string::npos) << out();
    EXPECT_NE(out().find("mine => echo m\r\n"), std::string::npos) << out();
    EXPECT_NE(out().find("\r\nm\r\n"), std::string::npos) << out();
    fake.keyboard.type("r", 10);
    shell_turn();
    fake.screen.reset();
    run("alias");
    EXPECT_EQ(out(), "bbs => term hunter2\r\n");
    EXPECT_EQ(aliases_expand(), 0);  // the host's alias off is back
}

TEST_F(UserChangeTest, CallersC1ControlsAreShownVisibly) {
    serve();
    fake.screen.reset();
    run("echo a\xC2\x9B"
        "b\x85");
    EXPECT_EQ(out(), "a\xC2M-^[bM-^E\r\n");
    set_remote_user(0);
    fake.screen.reset();
    run("echo \x9B");
    EXPECT_EQ(out(), "\x9B\r\n");  // the local user's own text is as it stands
}

// The caller's Ctrl-C stops a loop, also one inside a block left open, where
// the key may come at the loop's own while.
TEST_F(UserChangeTest, CallersCtrlCStopsALoop) {
    for (const char* open : {"", "while rem; 6end\r"}) {
        reset_all_state();
        serve();
        fake.line.receive(open);
        fake.line.receive("while rem; echo x; end\r", 10000);
        fake.line.receive("\x03", 50000);
        fake.line.receive("echo done\r", 600000);
        fake.screen.reset();
        try {
            for (int turn = 0; turn < 4; ++turn) shell_turn();
        } catch (const FakeStuck&) {
        }
        EXPECT_NE(out().find("\r\ndone\r\n"), std::string::npos) << open;
        EXPECT_LT(fake.clock.now(), 1000000) << open;
    }
}

}  // namespace
}  // namespace zek
