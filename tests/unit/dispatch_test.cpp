// The dispatcher: lookup, the permission rule, word splitting, the default
// handler and the messages.
#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "host/host_mode.h"
#include "shell/options.h"

namespace zek {
namespace {

// Runs command lines against a small table of its own, whose handlers only record their words or
// return -1, so lookup, splitting and permissions are seen apart from the real commands. The
// fixture's dispatch clears seen_words before each line, so an empty vector afterwards means the
// recording handler was not reached. The permission test asks may_run directly, while the message
// test goes through the whole dispatcher and reads err().
std::vector<std::string> seen_words;  // the words the recording handler got

int record(int argc, char** argv) {
    seen_words.assign(argv, argv + argc);
    EXPECT_EQ(argv[argc], nullptr);
    return 1;
}

int invalid(int, char**) {
    return -1;
}

// Order matters: the tests refer to +++ and dir by index, the permission loop skips the first
// entry, and the null name ends the walk.
const CommandEntry test_table[] = {
    {"+++", record, CMD_DEFAULT},
    {"dir", record, 0},
    {"del", record, CMD_LOCAL_ONLY | CMD_P_ALLOWS},
    {"mdm", record, CMD_LOCAL_ONLY},
    {"msg", record, CMD_REMOTE_ONLY},
    {"rr", record, CMD_R_REFUSES},
    {"bad", invalid, 0},
    {nullptr, nullptr, 0},
};

class DispatchTest : public ZekTest {
  protected:
    int dispatch(const std::string& line) {
        seen_words.clear();
        return run(line, test_table);
    }
};

TEST_F(DispatchTest, Lookup) {
    EXPECT_EQ(find_command("DIR", test_table), &test_table[1]);
    EXPECT_EQ(find_command("Dir", test_table), &test_table[1]);
    EXPECT_EQ(find_command("di", test_table), nullptr);
    // The whole name must match, ignoring case: neither a shortened nor a lengthened dir is found.
    EXPECT_EQ(find_command("dirx", test_table), nullptr);
    EXPECT_EQ(find_command("", test_table), nullptr);
    EXPECT_EQ(find_command("+++", test_table), &test_table[0]);  // only the interpreter never asks
}

TEST_F(DispatchTest, WordsAsTyped) {
    dispatch("DIR  a \t b");
    EXPECT_EQ(seen_words, (std::vector<std::string>{"DIR", "a", "b"}));
    dispatch("dir*.c");
    EXPECT_EQ(seen_words, (std::vector<std::string>{"dir", "*.c"}));
    std::string many = "dir";
    // Makes 32 words with dir, of which 30 are kept: dir and w1 to w29; w30 and w31 are dropped.
    for (int i = 1; i <= 31; ++i) many += " w" + std::to_string(i);
    dispatch(many);
    ASSERT_EQ(seen_words.size(), 30u);
    EXPECT_EQ(seen_words.back(), "w29");
}

TEST_F(DispatchTest, DefaultHandlerGetsStatementText) {
    // Splitting starts after the command word, so the rest of the first word is
    // also word 1; word 0 becomes the statement's first word whole.
    dispatch("a: x");
    EXPECT_EQ(seen_words, (std::vector<std::string>{"a:", ":", "x"}));
    dispatch("+++");
    EXPECT_EQ(seen_words, (std::vector<std::string>{"+++", "+++"}));
}

struct PermissionCase {
    const char* name;
    int remote;
    int opt_p;
    int opt_r;
    const char* allowed;  // entries of the table the user may run, by name
};

TEST_F(DispatchTest, PermissionRule) {
    // The names follow table order. For a remote user opt_p adds both local-only entries, del and
    // mdm, and opt_r takes away rr; the two act independently.
    const PermissionCase cases[] = {
        {"local", 0, 0, 0, "dir del mdm rr bad"},        {"remote", 1, 0, 0, "dir msg rr bad"},
        {"remote_p", 1, 1, 0, "dir del mdm msg rr bad"}, {"remote_r", 1, 0, 1, "dir msg bad"},
        {"remote_pr", 1, 1, 1, "dir del mdm msg bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_remote_user(c.remote);
        options().opt_p = c.opt_p != 0;
        options().opt_r = c.opt_r != 0;
        std::string allowed;
        for (const CommandEntry* e = test_table + 1; e->name; ++e) {
            if (may_run(e)) allowed += std::string(allowed.empty() ? "" : " ") + e->name;
        }
        EXPECT_EQ(allowed, c.allowed);
        // A null entry is what find_command gives for an unknown name, and it passes whoever the
        // user is and whatever the options are.
        EXPECT_EQ(may_run(nullptr), 1);
    }
}

TEST_F(DispatchTest, Messages) {
    set_remote_user(1);
    EXPECT_EQ(dispatch("MDM on"), 0);
    // The message uses the table's spelling, mdm, not the MDM that was typed.
    EXPECT_EQ(err(), "mdm not allowed from remote user.\a\r\n");
    EXPECT_TRUE(seen_words.empty());
    EXPECT_EQ(dispatch("if !mdm; dir; fi"), 1);  // refused counts as -1: false, true with '!'
    EXPECT_EQ(seen_words, (std::vector<std::string>{"dir"}));
    fake.screen.reset();
    set_remote_user(0);
    dispatch("msg hi");
    EXPECT_EQ(err(), "msg not allowed from remote user.\a\r\n");
    fake.screen.reset();
    dispatch("bad");
    EXPECT_EQ(err(), "Invalid command\r\n");
}

}  // namespace
}  // namespace zek
