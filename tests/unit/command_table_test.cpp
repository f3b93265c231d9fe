// The command table holds its 42 entries in lookup and help order with their
// permission flags; help lists what each user may run.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "host/host_mode.h"
#include "shell/commands.h"
#include "shell/options.h"

namespace zek {
namespace {

// Compares the command table entry by entry with a list written out here, then checks the help
// text for a local and a remote user. The list fixes names, order and permission flags, so a
// change to the table needs the same change here. The local help text is built from this list,
// while the remote one is spelled out.
struct Expected {
    const char* name;
    std::uint16_t flags;
};

constexpr std::uint16_t L = CMD_LOCAL_ONLY;

const Expected expected_table[] = {
    {"+++", CMD_DEFAULT},
    {"dir", 0},
    {"type", 0},
    {"del", L | CMD_P_ALLOWS},
    {"era", L | CMD_P_ALLOWS},
    {"erase", L | CMD_P_ALLOWS},
    {"df", 0},
    {"ls", 0},
    {"mdm", L},
    {"remote", L},
    {"baud", L},
    {"set", L},
    {"help", 0},
    {"script", L},
    {"listen", L},
    {"sleep", L},
    {"rem", 0},
    {"echo", 0},
    {"msg", CMD_REMOTE_ONLY},
    {"yn", L},
    {"test", L},
    {"term", L},
    {"rxwait", L},
    {"brk", L},
    {"cap", L},
    {"log", L},
    {"r", 0},
    {"rb", 0},
    {"rn", 0},
    {"ra", 0},
    {"s", 0},
    {"sb", 0},
    {"sn", 0},
    {"sa", 0},
    {"sz", 0},
    {"rz", 0},
    {"bye", 0},
    {"exit", 0},
    {"quit", 0},
    {"logout", CMD_REMOTE_ONLY},
    {"alias", 0},
    {"unalias", 0},
    {"cls", L},
    {"cd", 0},
    {"dos", L},
};

class CommandTableTest : public ZekTest {};

TEST_F(CommandTableTest, EntriesInOrderWithFlags) {
    std::size_t i = 0;
    for (const CommandEntry* e = command_table; e->name; ++e, ++i) {
        // Stops the test before an extra table entry would index past the end of the expected
        // list.
        ASSERT_LT(i, std::size(expected_table)) << e->name;
        EXPECT_STREQ(e->name, expected_table[i].name);
        EXPECT_EQ(e->flags, expected_table[i].flags) << e->name;
        EXPECT_NE(e->handler, nullptr) << e->name;
    }
    // Catches the opposite case, a table that ends too early, which the loop alone would accept.
    EXPECT_EQ(i, std::size(expected_table));
}

TEST_F(CommandTableTest, HelpListsWhatEachUserMayRun) {
    run("help");
    std::string local;
    for (const auto& e : expected_table) {
        std::string name = e.name;
        // "+++" is listed for nobody, and the other two are for remote users only. The names are
        // excluded by hand rather than by flag, so the expectation doesn't lean on the flags.
        if (name != "+++" && name != "msg" && name != "logout") local += name + ",  ";
    }
    EXPECT_EQ(out(), help_listing(local));
    fake.screen.reset();
    set_remote_user(1);
    run("help");
    // The entries marked local only are gone, while msg and logout now appear.
    EXPECT_EQ(out(), help_listing("dir,  type,  df,  ls,  help,  rem,  echo,  msg,  r,  rb,  rn,  "
                                  "ra,  s,  sb,  sn,  sa,  sz,  rz,  bye,  exit,  quit,  logout,  "
                                  "alias,  unalias,  cd,  "));
}

TEST_F(CommandTableTest, HelpSetNamesTheTransferSettings) {
    run("help set");
    for (const char* word : {"crc auto|off|on", "block auto|128|1k", "progress marks|line"})
        EXPECT_NE(out().find(word), std::string::npos) << word << out();
}

TEST_F(CommandTableTest, CtrlCStopsHelpButNotItsNewline) {
    // Key 3 is Ctrl-C, queued before help starts so that it is found during the first name.
    fake.keyboard.type_key(3);
    run("help");
    EXPECT_EQ(out(), "Commands:\r\ndir,  \r\n");  // the name being written is finished
}

}  // namespace
}  // namespace zek
