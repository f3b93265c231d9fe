// The prompt's editor: editing at the cursor, escape sequences however their
// bytes arrive, the history of each user, and keys typed during output kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/history.h"
#include "console/input.h"
#include "console/key_sequences.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "core/settings.h"
#include "files_tree.h"
#include "fixture.h"
#include "host/host_mode.h"
#include "shell/startup.h"

namespace zek {
namespace {

class LineEditingTest : public ZekTest {
  protected:
    // Each key arrives on its own, one virtual microsecond after the last.
    std::string edit(const std::string& keys, const std::string& before = "") {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", before.c_str());
        Micros at = fake.clock.now();
        for (char k : keys) fake.keyboard.type(std::string(1, k), ++at);
        fake.screen.reset();
        con_readline_prompt(buf, CON_LINE_MAX);
        return buf;
    }
};

struct CursorCase {
    const char* name;
    std::string keys;
    std::string line;
    std::string shown;  // what the screen shows, before the CR LF
};

TEST_F(LineEditingTest, EditsAtTheCursor) {
    const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1bOF";
    const CursorCase cases[] = {
        {"insert_in_middle", "ac" + left + "b", "abc", "ac\bbc\b"},
        {"backspace_in_middle", "abc" + left + "\b", "ac", "abc\b\bc \b\b"},
        {"delete_at_cursor", "abc" + home + "\x1b[3~", "bc", "abc\b\b\bbc \b\b\b"},
        {"delete_at_end_does_nothing", "ab\x1b[3~", "ab", "ab"},
        {"home_then_type",
         "bc\x01"
         "a",
         "abc", "bc\b\babc\b\b"},
        {"end_after_home", "ab" + home + end + "c", "abc", "ab\b\babc"},
        {"right_rewrites", "ab" + left + left + right + "x", "axb", "ab\b\baxb\b"},
        {"left_at_start_stays", left + "a", "a", "a"},
        {"kill_to_end", "abcd" + left + left + "\x0b", "ab", "abcd\b\b  \b\b"},
        {"kill_to_start", "abcd" + left + "\x15", "d", "abcd\b\b\b\bd   \b\b\b\b"},
        {"kill_word", "echo one two\x17", "echo one ", "echo one two\b\b\b   \b\b\b"},
        {"control_in_middle_is_two_wide", "ab" + left + "\x02" + left + "\b",
         "\x02"
         "b",
         "ab\b^Bb\b\b\b\b^Bb \b\b\b\b"},
        {"ctrl_x_from_middle", "ab" + left + "\x18", "", "ab\bb\b \b\b \b"},
        {"recall_from_middle", "d" + left + "\x12", "dir", "d\bdir"},
        {"unknown_sequence_is_ignored", "a\x1b[15~b", "ab", "ab"},
        {"screen_sequence_is_kept_as_keys", "a\x1b[2J", "a\x1b[2J", "a^[[2J"},
        {"alt_key_is_escape_and_key", "\x1bx", "\x1bx", "^[x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edit(c.keys + "\r", "dir"), c.line);
        EXPECT_EQ(out(), c.shown + "\r\n");
    }
}

TEST_F(LineEditingTest, SequenceSplitAcrossReadsIsOneKey) {
    char buf[256] = "";
    fake.keyboard.type("ab");
    fake.keyboard.type("\x1b", 10);
    fake.keyboard.type("[", 20000);
    fake.keyboard.type("D", 40000);
    fake.keyboard.type("X\r", 60000);
    con_readline(buf, CON_LINE_MAX);
    EXPECT_STREQ(buf, "aXb");
}

TEST_F(LineEditingTest, IncompleteSequenceIsTakenAsKeysAfterTheWait) {
    char buf[256] = "";
    fake.keyboard.type("\x1b[");
    fake.keyboard.type("D\r", 2000000);  // long after the wait for the rest
    con_readline(buf, CON_LINE_MAX);
    EXPECT_STREQ(buf, "\x1b[D");
    EXPECT_EQ(out(), "^[[D\r\n");
}

TEST_F(LineEditingTest, SequenceBytesClassified) {
    struct Case {
        std::string bytes;
        SequenceState state;
        EditKey key;
    };
    const Case cases[] = {
        {"\x1b", SequenceState::MORE, EditKey::OTHER},
        {"\x1b[", SequenceState::MORE, EditKey::OTHER},
        {"\x1b[1;5", SequenceState::MORE, EditKey::OTHER},
        {"\x1b[A", SequenceState::COMPLETE, EditKey::UP},
        {"\x1bOB", SequenceState::COMPLETE, EditKey::DOWN},
        {"\x1b[1;5C", SequenceState::COMPLETE, EditKey::RIGHT},
        {"\x1bOD", SequenceState::COMPLETE, EditKey::LEFT},
        {"\x1b[1~", SequenceState::COMPLETE, EditKey::HOME},
        {"\x1b[7~", SequenceState::COMPLETE, EditKey::HOME},
        {"\x1b[4~", SequenceState::COMPLETE, EditKey::END},
        {"\x1b[8~", SequenceState::COMPLETE, EditKey::END},
        {"\x1b[3~", SequenceState::COMPLETE, EditKey::DELETE},
        {"\x1b[5~", SequenceState::COMPLETE, EditKey::OTHER},
        {"\x1bOP", SequenceState::COMPLETE, EditKey::OTHER},
        {"\x1b[2J", SequenceState::NONE, EditKey::OTHER},
        {"\x1bx", SequenceState::NONE, EditKey::OTHER},
        {"\x1b[\r", SequenceState::NONE, EditKey::OTHER},
        {"\x1b[" + std::string(20, '1'), SequenceState::NONE, EditKey::OTHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(1));
        std::vector<int> bytes(c.bytes.begin(), c.bytes.end());
        SequenceStep step = sequence_step(bytes.data(), bytes.size());
        EXPECT_EQ(step.state, c.state);
        if (c.state == SequenceState::COMPLETE) {
            EXPECT_EQ(step.key, c.key);
        }
    }
}

TEST_F(LineEditingTest, UpAndDownWalkTheHistory) {
    const std::string up = "\x1b[A", down = "\x1b[B";
    for (int i = 0; i < 10; ++i) edit("echo " + std::to_string(i) + "\r");
    edit("echo 9\r");  // the same line again is kept once
    EXPECT_EQ(history_size(KeyChannel::LOCAL), 10u);
    EXPECT_EQ(edit(up + "\r"), "echo 9");
    EXPECT_EQ(edit(up + up + up + "\r"), "echo 7");
    std::string twelve_up;
    for (int i = 0; i < 12; ++i) twelve_up += up;
    EXPECT_EQ(edit(twelve_up + "\r"), "echo 0");  // the oldest line stays at the top
    // Down past the newest gives back what was typed before Up.
    EXPECT_EQ(edit("par" + up + up + down + down + "t\r"), "part");
    // A longer line shown first is blanked where the shorter one ends.
    edit("a\r");
    edit("echo long line\r");
    EXPECT_EQ(edit(up + up + "\r"), "a");
    EXPECT_EQ(
        out(),
        "echo long line\b\b\b\b\b\b\b\b\b\b\b\b\b\ba             \b\b\b\b\b\b\b\b\b\b\b\b\b\r\n");
}

TEST_F(LineEditingTest, HistoryKeepsTheLastHundredLines) {
    for (int i = 0; i < 130; ++i) history_add(KeyChannel::LOCAL, std::to_string(i).c_str(), false);
    EXPECT_EQ(history_size(KeyChannel::LOCAL), HISTORY_MAX);
    EXPECT_EQ(history_line(KeyChannel::LOCAL, HISTORY_MAX), "30");
    EXPECT_EQ(history_line(KeyChannel::LOCAL, 1), "129");
}

TEST_F(LineEditingTest, CallerHasAHistoryOfTheirOwn) {
    edit("echo host secret\r");
    run("remote");
    fake.line.receive("dir\r");
    shell_turn();
    fake.line.receive("\x1b[A\x1b[A\r");  // Up twice: only the caller's dir
    fake.line.sent.clear();
    char buf[256] = "";
    con_readline_prompt(buf, CON_LINE_MAX);
    EXPECT_STREQ(buf, "dir");
    EXPECT_EQ(fake.line.sent, "dir\r\n");
    EXPECT_EQ(history_size(KeyChannel::LOCAL), 1u);
    set_remote_user(0);
    run("remote");  // the next caller starts without the last one's lines
    EXPECT_EQ(history_size(KeyChannel::CALLER), 0u);
}

TEST_F(LineEditingTest, StopKeySetToAnEditingKeyStaysAKey) {
    settings().stop_key = 1;  // Ctrl-A
    EXPECT_EQ(edit("ab\x01\r"), "ab\x01");
}

TEST_F(LineEditingTest, FullLineEndsAtTheNextKeyEvenASequence) {
    char buf[256] = "";
    fake.keyboard.type(std::string(255, 'a') + "\x1b[Dz\r");
    con_readline(buf, CON_LINE_MAX);
    EXPECT_EQ(std::string(buf), std::string(255, 'a'));
    EXPECT_EQ(fake.keyboard.pending(), 2u);  // z and CR wait for the next line
}

// A burst typed faster than the rub-out is written loses nothing.
TEST_F(LineEditingTest, BurstOfRubOutsAndEnterIsReadWhole) {
    char buf[256] = "";
    fake.keyboard.type("abcd\b\b\b\bcdx\b\r");
    con_readline(buf, CON_LINE_MAX);
    EXPECT_STREQ(buf, "cd");
}

// Keys that arrive while output runs wait for the next read, in order.
TEST_F(LineEditingTest, KeysTypedDuringOutputAreReadAfterwards) {
    fake.keyboard.type("echo one\recho two\r");
    EXPECT_EQ(con_puts("some output\n"), KEY_CR);  // the last key seen is reported
    EXPECT_EQ(fake.keyboard.pending(), 0u);        // all gathered, none lost
    EXPECT_EQ(edit(""), "echo one");
    EXPECT_EQ(edit(""), "echo two");
}

TEST_F(LineEditingTest, OutputKeysAreUsedUpOthersKept) {
    fake.keyboard.type("a\x13");  // a, then Ctrl-S
    fake.keyboard.type("r", 10);  // resumes: used up
    fake.keyboard.type(
        "b\x03"
        "c",
        20);  // Ctrl-C stops the string
    con_putc('x');
    fake.clock.advance(20);
    EXPECT_EQ(con_puts("yz"), 3);
    EXPECT_EQ(out(), "xy");
    EXPECT_EQ(edit("\r"), "abc");
}

TEST_F(LineEditingTest, CallerKeysTypedDuringOutputAreKept) {
    run("remote");
    fake.line.receive("rem 1\rrem 2\r");
    con_puts("long output");
    EXPECT_EQ(edit(""), "rem 1");
    EXPECT_EQ(edit(""), "rem 2");
}

// type acts on Ctrl-K and uses it up; the key after it is still read.
TEST_F(LineEditingTest, KeyActedOnIsUsedUp) {
    fake.keyboard.type("\x0bq");
    con_putc('x');
    EXPECT_EQ(con_takekey(), 'q');
    con_usekey(11);
    EXPECT_EQ(edit("\r"), "q");
}

// The history file: the last lines read at start, local lines appended (the
// directory made, for the user alone), cut back to the last hundred in time.
class HistoryFileTest : public FilesTest {};

TEST_F(HistoryFileTest, ReadAppendedAndCutBack) {
    std::string old;
    for (int i = 0; i < 250; ++i) old += "old " + std::to_string(i / 2) + "\n";  // pairs
    write("state/zek/history", old);
    history_use_file(host("state/zek/history"));
    EXPECT_EQ(history_size(KeyChannel::LOCAL), HISTORY_MAX);
    EXPECT_EQ(history_line(KeyChannel::LOCAL, 1), "old 124");
    history_add(KeyChannel::LOCAL, "new line", true);
    history_add(KeyChannel::CALLER, "caller line", true);  // never in the file
    std::string file = read("state/zek/history");
    EXPECT_EQ(file.substr(file.size() - 17), "old 124\nnew line\n");
    EXPECT_EQ(file.find("caller"), std::string::npos);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 100);  // cut back at 200 lines

    history_use_file(host("fresh/zek/history"));
    EXPECT_EQ(history_size(KeyChannel::LOCAL), 0u);
    history_add(KeyChannel::LOCAL, "first", true);
    EXPECT_EQ(read("fresh/zek/history"), "first\n");
    struct stat st {};
    ASSERT_EQ(stat(host("fresh/zek/history").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(stat(host("fresh/zek").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
}  // namespace zek
