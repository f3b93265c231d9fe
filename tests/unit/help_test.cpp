// help NAME from the texts in the command table, and the usage line after a
// known command used wrongly.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "console/output.h"
#include "fixture.h"
#include "host/host_mode.h"
#include "shell/commands.h"

namespace zek {
namespace {

// Runs help and wrong command lines through the shell on a fake screen and line, and compares the
// replies. The expected help texts come from command_table itself, whose walk ends at the entry
// with a null name, so a new command is covered as soon as it has a row. Usage lines and the
// wrapped list are spelled out here instead, and change together with the shell's wording. out()
// and err() gather text until fake.screen.reset(), which is why the loops reset before each
// command.
class HelpTest : public ZekTest {};

// A new entry in the table needs its help text; this names the one that lacks it.
TEST_F(HelpTest, EveryEntryHasAHelpTextOfOneToThreeShortLines) {
    for (const CommandEntry* e = command_table; e->name; ++e) {
        SCOPED_TRACE(e->name);
        // ASSERT, not EXPECT: the stream and string below are built from this pointer, and a null
        // one would be undefined behaviour.
        ASSERT_NE(e->help, nullptr) << "command table entry \"" << e->name
                                    << "\" has no help text: give it one in src/shell/commands.cpp "
                                       "(its forms, then what it does and its result)";
        std::istringstream lines(e->help);
        int count = 0;
        // getline drops the newline, so 79 counts the text alone, and a newline at the very end
        // adds no further line to count.
        for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 79u);
        EXPECT_GE(count, 2);
        EXPECT_LE(count, 3);
        std::string first(e->help, std::strcspn(e->help, "\n"));
        if (std::string(e->name) != "+++") {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(first.rfind(std::string(e->name), 0), 0u);
        }
    }
}

TEST_F(HelpTest, HelpNameShowsTheEntrysText) {
    for (const CommandEntry* e = command_table + 1; e->name; ++e) {
        SCOPED_TRACE(e->name);
        fake.screen.reset();
        EXPECT_EQ(run(std::string("help ") + e->name), 1);
        EXPECT_EQ(out(), crlf(e->help) + "\r\n");
    }
    fake.screen.reset();
    // Asked about drive A:, help answers with the text for drives in general, which is written
    // with D.
    EXPECT_EQ(run("help A:"), 1);
    EXPECT_EQ(out().rfind("D:\r\n  Makes drive D", 0), 0u);
    fake.screen.reset();
    EXPECT_EQ(run("help nosuch"), 0);
    EXPECT_EQ(err(), "No command named nosuch\r\n");
}

TEST_F(HelpTest, CallerIsToldOnlyOfWhatTheCallerMayRun) {
    set_remote_user(1);
    set_output_mirrored(true);
    EXPECT_EQ(run("help dos"), 0);
    EXPECT_EQ(err(), "dos not allowed from remote user.\a\r\n");
    EXPECT_EQ(fake.line.sent, "dos not allowed from remote user.\a\r\n");
    // Drops the refusal, so that the prefix test below starts at the answer to help dir.
    fake.line.sent.clear();
    EXPECT_EQ(run("help dir"), 1);
    EXPECT_EQ(fake.line.sent.rfind("dir [PATTERN|DIR|D:]... [-dprw]\r\n", 0), 0u);
}

TEST_F(HelpTest, ListWrapsToTheScreenWidth) {
    fake.screen.columns_ = 40;
    run("help");
    std::istringstream lines(out());
    // Splitting at the newline leaves the carriage return on the line: 40 columns and one more
    // make 41.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 41u) << line;
    // The heading takes 11 characters with its line end, the six names 38 and their line end 2: 51
    // in all. Two columns are left, too few for another name with its comma and spaces.
    EXPECT_EQ(out().substr(0, 51), "Commands:\r\ndir,  type,  del,  era,  erase,  df,  \r\n");
}

struct UsageCase {
    const char* line;
    const char* usage;  // "" for Invalid command alone
};

// The transfer commands name their protocols.
TEST_F(HelpTest, TransferCommandsNameTheirProtocols) {
    const std::pair<const char*, const char*> cases[] = {
        {"help sb", "YMODEM"}, {"help s", "YMODEM"},  {"help rb", "YMODEM"}, {"help r", "YMODEM"},
        {"help sn", "XMODEM"}, {"help rn", "XMODEM"}, {"help sz", "ZMODEM"}, {"help rz", "ZMODEM"},
    };
    for (const auto& [statement, protocol] : cases) {
        SCOPED_TRACE(statement);
        fake.screen.reset();
        run(statement);
        EXPECT_NE(out().find(protocol), std::string::npos) << out();
    }
}

// The usage shown is the narrowest that fits: cap open has a line of its own, while an unknown
// word after cap brings the forms of the whole command.
TEST_F(HelpTest, WrongUseIsFollowedByTheUsageLine) {
    const UsageCase cases[] = {
        {"cap open", "usage: cap open FILE [-a]"},
        {"cap xyz", "usage: cap; cap open FILE [-a]; cap save|zap|close|on|off|xon|none; cap SIZE"},
        {"set pause", "usage: set pause VALUE"},
        {"set colour red",
         "usage: set; set stop|rxwait|pause|pace|view|display|timestamps|echo|enter|rxcr VALUE"},
        {"set display sideways", "usage: set display VALUE"},
        {"mdm up", "usage: mdm [on|off]"},
        {"test -f", "usage: test -f FILE"},
        {"TEST -M", "usage: test -m cts|dsr|ri|dcd"},
        {"baud 1 2", "usage: baud [RATE]"},
        {"sleep -1", "usage: sleep N"},
        {"df abc", "usage: df [D:]"},
        {"xyzzy", ""},
        {"q:x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fake.screen.reset();
        run(c.line);
        // An empty usage adds nothing, not even a line end, so an unknown command must give
        // exactly the one error line.
        std::string usage = *c.usage ? std::string(c.usage) + "\r\n" : "";
        EXPECT_EQ(err(), "Invalid command\r\n" + usage);
    }
}

}  // namespace
}  // namespace zek
