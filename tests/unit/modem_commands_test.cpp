// baud, mdm, test and set against the fake line: every form, its result, its
// output, and that refused forms change nothing.
#include "serial/modem_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fixture.h"
#include "serial/driver.h"

namespace zek {
namespace {

// The set display's own line; the lines of the newer settings follow it.
std::string first_line(const std::string& shown) {
    // The slice keeps the line's own CR LF, so expected texts must end in it too. In a text
    // without CR LF, find gives npos and npos + 2 wraps round to 1: at most one character comes
    // back, and a comparison with a whole line fails.
    return shown.substr(0, shown.find("\r\n") + 2);
}

// Handlers are driven in two ways here. call() goes straight to one and sees its raw result, where
// -1 means invalid use; run() goes through the shell, which turns that -1 into the usage message
// and a result of 0.
class ModemCommandsTest : public ZekTest {
  protected:
    // Calls a handler with these words, as the dispatcher would.
    int call(CommandHandler handler, const std::vector<std::string>& words) {
        // A handler takes writable char pointers, so each word is copied with its terminating
        // null: "baud" becomes five chars. The copies live in store until call() returns, which
        // covers the whole time the handler runs.
        std::vector<std::vector<char>> store;
        for (const std::string& w : words) store.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
        std::vector<char*> argv;
        for (auto& w : store) argv.push_back(w.data());
        // The list ends in a null pointer that the count leaves out, as main's does: {"baud",
        // "1200"} gives a count of 2 and three entries.
        argv.push_back(nullptr);
        return handler(static_cast<int>(words.size()), argv.data());
    }
};

TEST_F(ModemCommandsTest, BaudShowsAndSetsOnlyTableRates) {
    EXPECT_EQ(call(cmd_baud, {"baud"}), 1);
    EXPECT_EQ(out(), "Baud rate: NOT SET\r\n");

    struct Case {
        const char* word;
        int result;
        // For a refused word this is the rate left by the rows before it, so the order of the rows
        // matters.
        unsigned rate_after;  // what mdm_get_baud reads then
    };
    // A well-formed number is not enough: 1000 is refused because it is no rate of the table.
    // Leading blanks, a plus sign and trailing letters are let through, so "600x" sets 600. In the
    // row after 110 the rate reads 110 either way, and it is the -1 that tells the refusal.
    const Case cases[] = {
        {"150", -1, 0},   {"1000", -1, 0},         {"0", -1, 0},      {"fast", -1, 0},
        {"-2400", -1, 0}, {"2400", 1, 2400},       {"  300", 1, 300}, {"+9600", 1, 9600},
        {"110", 1, 110},  {"4294967406", -1, 110},  // would be 110 if cut to 32 bits
        {"600x", 1, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(call(cmd_baud, {"baud", c.word}), c.result);
        EXPECT_EQ(mdm_get_baud(), c.rate_after);
    }
    EXPECT_EQ(fake.line.speed, 600u);
    // Two rates at once are refused as a whole: neither 1200 nor 2400 replaces the 600 set by the
    // last row.
    EXPECT_EQ(call(cmd_baud, {"baud", "1200", "2400"}), -1);
    EXPECT_EQ(mdm_get_baud(), 600u);
    fake.screen.reset();
    call(cmd_baud, {"baud"});
    EXPECT_EQ(out(), "Baud rate: 600\r\n");
}

TEST_F(ModemCommandsTest, InvalidUseIsReportedByTheShellOnly) {
    const char* lines[] = {
        "baud 150",        "baud 1 2",      "mdm up",         "test",
        "test -m",         "test m dcd",    "test -x dcd",    "test -m dcd x",
        "test -m carrier", "set pause",     "set colour red", "set view sideways",
        "set a b c",       "set crc maybe", "set block 512",  "set progress"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        fake.screen.reset();
        EXPECT_EQ(run(line), 0);
        // rfind with position 0 can match only at the very start, so a result of 0 means the
        // screen begins with this text. What follows "usage: " differs by command and is left
        // open.
        EXPECT_EQ(fake.screen.all.rfind("Invalid command\r\nusage: ", 0), 0u) << fake.screen.all;
    }
    // Checked once after the whole list: had one refused form touched DTR, RTS or the speed, it
    // would still show here, since only the screen is reset between the lines.
    EXPECT_TRUE(fake.line.events.empty());
    EXPECT_EQ(fake.line.speed, 0u);
    fake.screen.reset();
    run("set");
    EXPECT_EQ(first_line(out()),
              "pause = 1150, pace = 0, stop key = ^_,  rxwait = off,  view in hex off\r\n");
}

TEST_F(ModemCommandsTest, MdmRaisesAndDropsInOrder) {
    // These bytes are queued before the line is raised, so the count of 0 after "mdm on" shows
    // that raising it throws away old input.
    fake.line.receive("stale");
    EXPECT_EQ(call(cmd_mdm, {"mdm", "ON", "extra"}), 1);
    EXPECT_EQ(mdm_ready(), 0);  // bytes from before the line was raised are gone
    EXPECT_EQ(mdm_dtr_state(), 1);
    EXPECT_EQ(call(cmd_mdm, {"mdm", "Off"}), 1);
    EXPECT_EQ(mdm_dtr_state(), 0);
    // The two sequences mirror each other: DTR goes up before RTS, and RTS comes down before DTR.
    // The extra word after ON changes nothing.
    EXPECT_EQ(fake.line.events,
              (std::vector<std::string>{"DTR on", "RTS on", "RTS off", "DTR off"}));
}

TEST_F(ModemCommandsTest, MdmStatusReadsEveryLineAfresh) {
    struct Case {
        const char* before;  // command run first, or ""
        unsigned lines;
        const char* shown;
    };
    // The on or off state carries over from row to row while the four inputs are set anew. The
    // last row runs no command first and still shows "Off line" because of the "mdm off" before
    // it.
    const Case cases[] = {
        {"", LINE_CTS | LINE_DSR | LINE_RI | LINE_DCD,
         "Modem Off line\r\nCTS = on,  DSR = on,  RI = on,  DCD = on\r\n"},
        {"mdm on", LINE_CTS | LINE_DSR,
         "Modem ON line\r\nCTS = on,  DSR = on,  RI = off,  DCD = off\r\n"},
        {"mdm off", LINE_DSR | LINE_DCD,
         "Modem Off line\r\nCTS = off,  DSR = on,  RI = off,  DCD = on\r\n"},
        {"", LINE_RI, "Modem Off line\r\nCTS = off,  DSR = off,  RI = on,  DCD = off\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (*c.before) run(c.before);
        // The status is set after the row's first command and before the plain "mdm", so the
        // display can be right only if it reads the lines at that moment. The reset then drops
        // whatever the first command printed.
        fake.line.set_status(c.lines);
        fake.screen.reset();
        EXPECT_EQ(run("mdm"), 1);
        EXPECT_EQ(out(), c.shown);
    }
}

TEST_F(ModemCommandsTest, DtrStateRecordsWhatTheProgramDid) {
    // The fake's DTR is raised behind the program's back. The state still reads 0, because it
    // tells what mdm_set_dtr last did and not what the wire shows.
    fake.line.dtr = true;  // the port came up with DTR on
    EXPECT_EQ(mdm_dtr_state(), 0);
    mdm_set_dtr(1);
    EXPECT_EQ(mdm_dtr_state(), 1);
    mdm_set_dtr(2);  // only exactly 1 switches it on
    EXPECT_EQ(mdm_dtr_state(), 0);
    EXPECT_FALSE(fake.line.dtr);
}

TEST_F(ModemCommandsTest, TestReadsTheNamedLine) {
    struct Case {
        unsigned lines;
        const char* flag;
        const char* name;
        int result;
    };
    // Each row raises exactly one line, so asking for another must give 0: with CTS up, "dcd" is
    // off. A line that is off gives 0, while a name or flag that is not known gives -1; "dc" is
    // not taken as short for "dcd".
    const Case cases[] = {
        {LINE_DCD, "-m", "dcd", 1},
        {LINE_DCD, "-M", "DCD", 1},
        {LINE_CTS, "-m", "dcd", 0},
        {LINE_CTS, "-m", "cts", 1},
        {LINE_DSR, "-m", "Dsr", 1},
        {LINE_RI, "-m", "ri", 1},
        {LINE_DCD, "-m", "ri", 0},
        {LINE_DCD, "-mx", "dcd", 1},  // only the letter after '-'
                                      // counts
        {LINE_DCD, "-m", "dc", -1},
        {LINE_DCD, "-", "dcd", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + " " + c.name);
        fake.line.set_status(c.lines);
        EXPECT_EQ(call(cmd_test, {"test", c.flag, c.name}), c.result);
    }
}

TEST_F(ModemCommandsTest, TestFileTellsReadableFromMissing) {
    char dir[] = "/tmp/zek-test-XXXXXX";
    // mkdtemp writes the real name over the X's, so dir has to be a writable array, and paths can
    // be built from it only after this call.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/here.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(call(cmd_test, {"test", "-f", file}), 1);
    EXPECT_EQ(call(cmd_test, {"test", "-F", file}), 1);
    EXPECT_EQ(call(cmd_test, {"test", "-f", std::string(dir) + "/missing.txt"}), 0);
    EXPECT_EQ(call(cmd_test, {"test", "-f", dir}), 0);  // a directory is no file
    // The file has to go first, as rmdir removes only an empty directory.
    std::remove(file.c_str());
    rmdir(dir);
}

TEST_F(ModemCommandsTest, SetChangesOneSettingAtATime) {
    struct Case {
        std::vector<std::string> words;
        int result;
        const char* shown;  // the display afterwards
    };
    // Each row starts from the settings the last one left, and its text is the whole display, so a
    // change to a second setting shows too. "view ascii" picks the form and leaves the view off;
    // "view hex" later leaves it on. A word gives its first character, so "quit" sets q, and
    // "^ab", with more than one character after the caret, sets the caret itself. A pace of -1 is
    // kept in 16 bits as 65535.
    const Case cases[] = {
        {{"set", "view", "ascii"},
         1,
         "pause = 1150, pace = 0, stop key = ^_,  rxwait = off,  view in ascii off"},
        {{"set", "VIEW", "On"},
         1,
         "pause = 1150, pace = 0, stop key = ^_,  rxwait = off,  view in ascii on"},
        {{"set", "view", "hex"},
         1,
         "pause = 1150, pace = 0, stop key = ^_,  rxwait = off,  view in hex on"},
        {{"set", "stop", "\x1d"},
         1,
         "pause = 1150, pace = 0, stop key = ^],  rxwait = off,  view in hex on"},
        {{"set", "stop", "quit"},
         1,
         "pause = 1150, pace = 0, stop key = q,  rxwait = off,  view in hex on"},
        {{"set", "rxwait", "o"},
         1,
         "pause = 1150, pace = 0, stop key = q,  rxwait = o,  view in hex on"},
        {{"set", "rxwait", "OFF"},
         1,
         "pause = 1150, pace = 0, stop key = q,  rxwait = off,  view in hex on"},
        // Caret forms, as a script writes a control key.
        {{"set", "stop", "^t"},
         1,
         "pause = 1150, pace = 0, stop key = ^T,  rxwait = off,  view in hex on"},
        {{"set", "rxwait", "^?"},
         1,
         "pause = 1150, pace = 0, stop key = ^T,  rxwait = ^?,  view in hex on"},
        {{"set", "stop", "^"},
         1,
         "pause = 1150, pace = 0, stop key = ^,  rxwait = ^?,  view in hex on"},
        {{"set", "stop", "^ab"},
         1,
         "pause = 1150, pace = 0, stop key = ^,  rxwait = ^?,  view in hex on"},
        {{"set", "stop", "quit"},
         1,
         "pause = 1150, pace = 0, stop key = q,  rxwait = ^?,  view in hex on"},
        {{"set", "rxwait", "\x01"},
         1,
         "pause = 1150, pace = 0, stop key = q,  rxwait = ^A,  view in hex on"},
        {{"set", "pause", "10"},
         1,
         "pause = 10, pace = 0, stop key = q,  rxwait = ^A,  view in hex on"},
        {{"set", "pace", "-1"},
         1,
         "pause = 10, pace = 65535, stop key = q,  rxwait = ^A,  view in hex on"},
        {{"set", "pace", "300"},
         1,
         "pause = 10, pace = 300, stop key = q,  rxwait = ^A,  view in hex on"},
        {{"set", "pause", "-1"},
         1,
         "pause = 65535, pace = 300, stop key = q,  rxwait = ^A,  view in hex on"},
        {{"set", "view", "maybe"},
         -1,
         "pause = 65535, pace = 300, stop key = q,  rxwait = ^A,  view in hex on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1] + " " + c.words[2]);
        EXPECT_EQ(call(cmd_set, c.words), c.result);
        // The reset stands between the change and the display, so out() holds the display alone.
        fake.screen.reset();
        EXPECT_EQ(call(cmd_set, {"set"}), 1);
        EXPECT_EQ(first_line(out()), std::string(c.shown) + "\r\n");
    }
    EXPECT_EQ(settings().stop_key, 'q');
    // The stored value is the control byte itself, 1, and the display makes ^A of it.
    EXPECT_EQ(settings().rxwait_char, 1);
}

// The transfer settings show on a line of their own after the terminal's,
// which they leave as it is; their words are taken without regard to case.
TEST_F(ModemCommandsTest, TransferSettingsHaveTheirOwnLine) {
    struct Case {
        std::vector<std::string> words;
        int result;
        const char* shown;  // the last line afterwards
    };
    const Case cases[] = {
        {{"set", "CRC", "On"}, 1, "crc = on,  block = auto,  progress = marks"},
        {{"set", "block", "1K"}, 1, "crc = on,  block = 1k,  progress = marks"},
        {{"set", "block", "128"}, 1, "crc = on,  block = 128,  progress = marks"},
        {{"set", "progress", "LINE"}, 1, "crc = on,  block = 128,  progress = line"},
        {{"set", "block", "256"}, -1, "crc = on,  block = 128,  progress = line"},
        {{"set", "crc", "off"}, 1, "crc = off,  block = 128,  progress = line"},
        {{"set", "block", "auto"}, 1, "crc = off,  block = auto,  progress = line"},
        {{"set", "progress", "marks"}, 1, "crc = off,  block = auto,  progress = marks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[1] + " " + c.words[2]);
        EXPECT_EQ(call(cmd_set, c.words), c.result);
        fake.screen.reset();
        EXPECT_EQ(call(cmd_set, {"set"}), 1);
        EXPECT_EQ(first_line(out()),
                  "pause = 1150, pace = 0, stop key = ^_,  rxwait = off,  view in hex off\r\n");
        // One copy is searched and counted, so that begin and end surely belong to the same
        // string.
        std::string lines = out();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;
        // The CR LF before the text and the "bits = " line after it pin both ends: the settings
        // must fill a line of their own, in this place.
        EXPECT_NE(lines.find("\r\n" + std::string(c.shown) + "\r\nbits = "), std::string::npos)
            << lines;
    }
}

TEST_F(ModemCommandsTest, PauseOfZeroIsRefusedWithItsMessage) {
    // 65536 is 0 in the 16 bits pause is kept in: refused as 0 is.
    for (const char* value : {"0", "zero", "65536"}) {
        SCOPED_TRACE(value);
        fake.screen.reset();
        EXPECT_EQ(call(cmd_set, {"set", "pause", value}), 0);
        EXPECT_EQ(fake.screen.all, "val must be > 0");
        EXPECT_EQ(settings().pause, 1150);
    }
    fake.screen.reset();
    EXPECT_EQ(run("set pause 0"), 0);
    EXPECT_EQ(fake.screen.all, "val must be > 0");  // false, not invalid use
}

TEST_F(ModemCommandsTest, CommandsAreLocalOnly) {
    for (const char* name : {"mdm", "baud", "set", "listen", "test"}) {
        const CommandEntry* entry = find_command(name, command_table);
        // This has to be an ASSERT, since the next line reads through the pointer.
        ASSERT_NE(entry, nullptr) << name;
        // The flags are compared as a whole, so a second flag on one of these commands fails the
        // test as well.
        EXPECT_EQ(entry->flags, CMD_LOCAL_ONLY) << name;
    }
}

TEST_F(ModemCommandsTest, ZmodemSettingsHaveALineOfTheirOwn) {
    struct Case {
        const char* line;
        int result;
        const char* shown;
    };
    // The rows build on each other, and they go through run(), so the refused "maybe" gives 0 here
    // where call() would give -1.
    const Case cases[] = {
        {"set zauto off", 1, "zauto = off,  zresume = off,  zoverwrite = off\r\n"},
        {"set ZRESUME on", 1, "zauto = off,  zresume = on,  zoverwrite = off\r\n"},
        {"set zoverwrite on", 1, "zauto = off,  zresume = on,  zoverwrite = on\r\n"},
        {"set zauto maybe", 0, "zauto = off,  zresume = on,  zoverwrite = on\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), c.result);
        fake.screen.reset();
        run("set");
        // The search includes the CR LF before "zauto", so the word must begin a line; + 2 steps
        // over those two characters. The end is taken past the line's own CR LF, which the
        // expected texts include.
        std::size_t at = out().find("\r\nzauto") + 2;
        std::size_t end = out().find("\r\n", at) + 2;
        EXPECT_EQ(out().substr(at, end - at), c.shown);  // a line of its own
    }
    // The stored flags must agree with the last display: the refused fourth row left zauto off.
    EXPECT_FALSE(settings().zm_autostart);
    EXPECT_TRUE(settings().zm_resume);
    EXPECT_TRUE(settings().zm_overwrite);
}

}  // namespace
}  // namespace zek
