// The capture buffer, its file and the cap command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <sstream>
#include <vector>

#include "capture_fixture.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "shell/leave.h"
#include "terminal/capture_command.h"

namespace zek {
namespace {

// Drives the cap command through its handler and through the buffer calls beneath it, then checks
// the raw result, the screen text, the error text and the bytes in the file. The buffer, its open
// file and the xon mode are module state that outlives a call, so a loop over cases begins each
// pass with capture_reset and a fresh cap_alloc. Screen text gathers until fake.screen.reset,
// which decides how much of it a later check sees. Keys for a question are queued before the
// command that asks it.
class CapCommandTest : public CaptureTest {
  protected:
    // Calls the cap handler with the words of `line`; its raw result.
    int cap(const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        // Taken only once words is complete: a push_back may move the strings, and pointers into
        // them would then dangle.
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        // The closing null follows the argv convention and is not counted in the argument count,
        // which comes from words.
        argv.push_back(nullptr);
        return cmd_cap(static_cast<int>(words.size()), argv.data());
    }
    // Clears the screen first so that only the status line is returned; output and errors gathered
    // before the call are lost, so check them earlier.
    std::string status() {
        fake.screen.reset();
        cap("cap");
        return out();
    }
};

constexpr const char* START_STATUS =
    "Capture OFF , File CLOSED , 16384 bytes free, Xon/Xoff NOT USED\r\n";

TEST_F(CapCommandTest, StatusLineFollowsTheState) {
    EXPECT_EQ(status(), START_STATUS);
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    ASSERT_EQ(cap("cap on"), 1);
    ASSERT_EQ(cap("cap xon"), 1);
    // Five bytes stored leave 16384 - 5 = 16379 free, the figure in the next status line.
    fill("hello");
    EXPECT_EQ(status(), "Capture ON , File OPEN , 16379 bytes free, Xon/Xoff ACTIVE\r\n");
    // Turning xon and capture off touches neither the file nor the text, so the last status still
    // shows OPEN and 16379.
    ASSERT_EQ(cap("cap none"), 1);
    ASSERT_EQ(cap("cap off"), 1);
    EXPECT_EQ(status(), "Capture OFF , File OPEN , 16379 bytes free, Xon/Xoff NOT USED\r\n");
}

// One cap line with its expected result: 1 for done, 0 for refused with a message, -1 for a form
// that is rejected here without any text.
struct CapCase {
    const char* name;
    const char* line;
    int result;
    // Screen and error text are compared separately, so a message sent to the wrong one fails the
    // case. A failed open reports on the screen, the other refusals as errors.
    const char* out;
    const char* err;
};

// Each case starts with the start-up buffer, no file open, xon mode off.
TEST_F(CapCommandTest, FormsAndMessages) {
    // The size cases sit on both sides of the limits 1024 and 65535. Cut to 16 bits, 70000 would
    // become 4464 and -1 would become 65535, both acceptable sizes, so a check made after
    // narrowing would let them through. The refusal also repeats the number as typed, even one too
    // long for an integer type.
    const CapCase cases[] = {
        {"on_without_file", "cap on", 0, "", "ERROR: NO CAPTURE FILE OPEN !!! \a\r\n"},
        {"off_without_file_still_true", "cap OFF", 1, "", "ERROR: NO CAPTURE FILE OPEN !!! \a\r\n"},
        {"save_without_file", "cap save", 0, "", "ERROR: NO CAPTURE FILE OPEN !!! \a\r\n"},
        {"close_without_file", "cap close", 0, "", "ERROR: NO CAPTURE FILE OPEN !!! \a\r\n"},
        {"zap_of_empty_buffer", "cap Zap", 1, "\r\nCapture buffer EMPTY\a\r\n", ""},
        {"open_without_name", "cap open", -1, "", ""},
        {"open_fails", "cap open /nonexistent-dir/x", 0, "Can't open /nonexistent-dir/x\r\n", ""},
        {"too_small", "cap 1023", 0, "", "Capture size 1023 refused: it must be 1024 to 65535\r\n"},
        {"no_number", "cap abc", -1, "", ""},
        {"number_then_text", "cap 2048k", -1, "", ""},
        {"smallest_size", "cap 1024", 1, "", ""},
        {"largest_size", "cap 65535", 1, "", ""},
        {"too_large_never_wraps", "cap 70000", 0, "",
         "Capture size 70000 refused: it must be 1024 to 65535\r\n"},
        {"minus_one_refused", "cap -1", 0, "",
         "Capture size -1 refused: it must be 1024 to 65535\r\n"},
        {"far_too_large", "cap 99999999999999999999", 0, "",
         "Capture size 99999999999999999999 refused: it must be 1024 to 65535\r\n"},
        {"extra_words_ignored", "cap xon now please", 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_reset();
        // The reset leaves no buffer at all, so one of the start-up size is allocated again;
        // otherwise the size set by one case would carry over into the next.
        ASSERT_EQ(cap_alloc(16384), 1);
        fake.screen.reset();
        EXPECT_EQ(cap(c.line), c.result);
        EXPECT_EQ(out(), c.out);
        EXPECT_EQ(err(), c.err);
    }
}

TEST_F(CapCommandTest, ResizeKeepsTextAndMovesFreeSpace) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    fill("captured text");
    ASSERT_EQ(cap("cap 2048"), 1);
    // The text is 13 bytes long, so 2035 bytes are free here and 65522 after the growth below.
    EXPECT_EQ(cap_free(), 2048u - 13);
    ASSERT_EQ(cap("cap 65535"), 1);
    EXPECT_EQ(cap_free(), 65535u - 13);
    // Comparing the file shows that the bytes themselves survived both moves, which the free count
    // alone can't tell.
    EXPECT_EQ(saved("log"), "captured text");
}

// A buffer holding `text` bytes and a resize to try on it, with xon mode on or off.
struct ShrinkCase {
    const char* name;
    bool xon;
    unsigned text;
    const char* line;
    int result;
};

TEST_F(CapCommandTest, ShrinkingNeedsRoomForTheText) {
    // Without xon the new size may equal the text exactly: 1100 bytes fit in 1100 but not in 1099.
    // With xon on, 300 bytes must stay spare, so 800 bytes of text need 1100. The sizes are all
    // above 1024, so a refusal comes from the text and not from the smallest size.
    const ShrinkCase cases[] = {
        {"plain_to_text_size", false, 1100, "cap 1100", 1},
        {"plain_below_text", false, 1100, "cap 1099", 0},
        {"xon_needs_reserve", true, 800, "cap 1099", 0},
        {"xon_with_reserve", true, 800, "cap 1100", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_reset();
        ASSERT_EQ(cap_alloc(16384), 1);
        cap_set_xon(c.xon);
        fill(c.text, 'x');
        fake.screen.reset();
        EXPECT_EQ(cap(c.line), c.result);
        EXPECT_EQ(cap_used(), c.text);
        if (c.result == 1) {
            EXPECT_EQ(err(), "");
        } else {
            EXPECT_EQ(err(),
                      "ERROR: NEW BUFFER SMALLER THAN EXISTING TEXT SIZE - SAVE FIRST \a\r\n");
            // A refused resize keeps the old capacity as well as the text.
            EXPECT_EQ(cap_free(), 16384u - c.text);
        }
    }
}

TEST_F(CapCommandTest, FailedReallocationLeavesOldBufferWhole) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    fill("kept");
    // 30000 is a permitted size but lies above this limit, so the refusal comes from the
    // allocation and not from the range check.
    cap_limit_memory(20000);
    EXPECT_EQ(cap("cap 30000"), 0);
    EXPECT_EQ(err(), "ERROR: Insufficient Memory for Buffer. \a\r\n");
    EXPECT_EQ(cap_free(), 16384u - 4);
    // Storing and saving once more shows that the old buffer is still in use, not merely still
    // counted.
    fill("!");
    EXPECT_EQ(saved("log"), "kept!");
}

TEST_F(CapCommandTest, WithoutBufferEverythingRefuses) {
    // No cap_alloc follows, so the test runs with no buffer: a resize gives -1 instead of creating
    // one.
    capture_reset();
    EXPECT_EQ(status(), "Capture OFF , File CLOSED , 0 bytes free, Xon/Xoff NOT USED\r\n");
    EXPECT_EQ(cap("cap 2048"), -1);
    // A file can be opened without a buffer. It is needed here so that "cap on" gets past its file
    // check and fails for want of the buffer.
    EXPECT_EQ(cap("cap open " + path("log")), 1);
    fake.screen.reset();
    EXPECT_EQ(cap("cap on"), 0);
    EXPECT_EQ(err(), "ERROR: NO CAPTURE BUFFER ALLOCATED \a\r\n");
    EXPECT_EQ(cap_store('x'), CAP_FULL);
}

TEST_F(CapCommandTest, OpenAppendsAndRefusesASecondFile) {
    write("log", "old ");
    ASSERT_EQ(cap("cap open " + path("log")), 1);  // no question without -a
    EXPECT_EQ(out(), "");
    EXPECT_EQ(cap("cap open " + path("other")), 0);
    EXPECT_EQ(err(), "ERROR: FILE ALREADY OPEN \a\r\n");
    // The refusal comes before the second name is touched, so no empty file is left behind.
    EXPECT_FALSE(exists("other"));
    fill("new");
    EXPECT_EQ(saved("log"), "old new");
    fill(" more");
    EXPECT_EQ(saved("log"), "old new more");
}

// One existing file, the option given when opening it and the keys typed in reply. An empty
// `answer` means that no question may appear.
struct AnswerCase {
    const char* name;
    const char* option;
    const char* answer;
    int result;
    const char* file;  // after "new" is saved; null when nothing was opened
};

TEST_F(CapCommandTest, AppendOptionAsksOnAnExistingFile) {
    const AnswerCase cases[] = {
        {"empty_line_opens_nothing", "-a", "\r", 0, nullptr},
        {"o_overwrites", "-a", "o\r", 1, "new"},
        {"capital_o", "-A", "O\r", 1, "new"},
        {"word_overwrite", "-a", "overwrite\r", 1, "new"},
        {"e_appends", "-a", "e\r", 1, "old new"},
        {"a_appends", "-a", "a\r", 1, "old new"},
        {"rubbed_out_o_appends", "-a", "o\ba\r", 1, "old new"},
        {"other_option_no_question", "-x", "", 1, "old new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_reset();
        ASSERT_EQ(cap_alloc(16384), 1);
        // Written anew for each case, since an earlier one may have overwritten or extended the
        // file.
        write("log", "old ");
        fake.screen.reset();
        fake.keyboard.type(c.answer);
        EXPECT_EQ(cap("cap open " + path("log") + " " + c.option), c.result);
        std::string question =
            "File `" + path("log") + "' already exists. Overwrite, Append or Enter again ? ";
        // rfind with position 0 tests whether the output starts with the question. The comparison
        // works both ways: the question must appear when keys were queued and must be absent when
        // none were.
        EXPECT_EQ(out().rfind(question, 0) == 0, *c.answer != '\0');
        // The whole answer has to be consumed, or its remaining keys would reach the next case.
        EXPECT_EQ(fake.keyboard.pending(), 0u);
        EXPECT_EQ(cap_file_is_open(), c.file != nullptr);
        if (!c.file) continue;
        fill("new");
        EXPECT_EQ(saved("log"), c.file);
    }
}

// A control key kept in the answer shows as two columns, and its rub-out
// takes back both.
TEST_F(CapCommandTest, RubbedOutControlKeyLeavesNothingOnTheScreen) {
    write("log", "old ");
    // Ctrl-A, a rub-out, then "a" and Enter. The backslash of \b ends the hex escape, which would
    // otherwise swallow any hex digits after it.
    fake.keyboard.type("\x01\ba\r");
    ASSERT_EQ(cap("cap open " + path("log") + " -a"), 1);
    std::string question =
        "File `" + path("log") + "' already exists. Overwrite, Append or Enter again ? ";
    EXPECT_EQ(out(), question + "^A\b \b\b \ba\r\n");
}

TEST_F(CapCommandTest, AppendOptionCountsOnlyAsFourthWord) {
    write("log", "old ");
    // -a stands fourth here too, but a fifth word follows and no question is asked: the option
    // counts only when the line has exactly four words.
    ASSERT_EQ(cap("cap open " + path("log") + " -a extra"), 1);
    EXPECT_EQ(out(), "");
    // With an empty buffer, close has nothing to offer for saving, so it asks nothing and the
    // output checked below stays empty.
    ASSERT_EQ(cap("cap close"), 1);
    ASSERT_EQ(cap("cap open " + path("new") + " -a"), 1);  // a new file: no question
    EXPECT_EQ(out(), "");
    EXPECT_TRUE(exists("new"));
}

TEST_F(CapCommandTest, CloseOffersToSaveAndKeepsUnsavedText) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    ASSERT_EQ(cap("cap on"), 1);
    fill("unsaved");
    fake.screen.reset();
    answer("n");
    EXPECT_EQ(cap("cap close"), 1);
    EXPECT_EQ(out(), "Save Capture buffer first Y/N ? No\r\n");
    EXPECT_FALSE(cap_file_is_open());
    // Closing the file also ends capturing, while the seven bytes of text stay in the buffer.
    EXPECT_FALSE(cap_capturing());
    EXPECT_EQ(cap_used(), 7u);
    EXPECT_EQ(read("log"), "");
    // The text is offered again at the next close, this time saved.
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    answer("y");
    EXPECT_EQ(cap("cap close"), 1);
    EXPECT_EQ(read("log"), "unsaved");
}

TEST_F(CapCommandTest, ZapAsksAndLeavesTheFileAlone) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    fill("first");
    // Writes "first" and empties the buffer, so only the six bytes of "second" are at stake in the
    // zaps.
    cap_save(0);
    fill("second");
    answer("n");
    EXPECT_EQ(cap("cap zap"), 1);
    EXPECT_EQ(cap_used(), 6u);
    answer("Y");
    EXPECT_EQ(cap("cap zap"), 1);
    EXPECT_EQ(out(), "ZAP Capture buffer Y/N ? No\r\nZAP Capture buffer Y/N ? Yes\r\n");
    EXPECT_EQ(cap_used(), 0u);
    EXPECT_EQ(read("log"), "first");
}

TEST_F(CapCommandTest, FileHoldsTheBytesExactly) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    // The length is given because the text contains a NUL, at which a plain C string would end.
    const std::string bytes("a\r\nb\nc\0\x1a\xff\x7f", 10);
    fill(bytes);
    EXPECT_EQ(cap("cap save"), 1);
    EXPECT_EQ(cap_used(), 0u);
    EXPECT_EQ(cap("cap save"), 1);  // empty buffer: nothing written, success
    EXPECT_EQ(read("log"), bytes);
}

TEST_F(CapCommandTest, SaveWithHandshakeSendsXonAndReportsOverrun) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    fill("abc");
    EXPECT_EQ(cap_save(1), 1);
    EXPECT_EQ(fake.line.sent, std::string(1, XON));
    EXPECT_EQ(err(), "");
    // A byte already waiting when the save ends with its handshake is reported as an overrun. The
    // result is then 0, yet the text is written and XON is still sent.
    fake.line.receive("z");  // the far end went on sending
    fill("def");
    EXPECT_EQ(cap_save(1), 0);
    EXPECT_EQ(err(), "ERROR: OVERRUN: DATA LOST \a\r\n");
    EXPECT_EQ(fake.line.sent, std::string(2, XON));
    EXPECT_EQ(read("log"), "abcdef");
    EXPECT_EQ(mdm_getc(), 'z');  // still there for terminal mode
}

TEST_F(CapCommandTest, SaveToARemovedFileFailsAndEmptiesTheBuffer) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    fill("one");
    cap_save(0);
    std::filesystem::remove(path("log"));
    fill("two");
    EXPECT_EQ(cap("cap save"), 0);
    EXPECT_EQ(err(), "ERROR: writing file \a\r\n");
    // The text is dropped even though the write failed, so a later save can't retry it.
    EXPECT_EQ(cap_used(), 0u);
    EXPECT_TRUE(cap_file_is_open());
    EXPECT_FALSE(exists("log"));  // not brought back holding only the later text
}

// A file that may grow no further, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error instead, so this must come before the limit is
        // lowered.
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit drops; the hard one stays, so the destructor may raise it again
        // without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit saved_{};
    sighandler_t old_handler_;
};

TEST_F(CapCommandTest, SaveToAFullDiskFailsThenGoesOn) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    fill(3000, 'x');
    {
        FileSizeLimit limit(2048);
        EXPECT_EQ(cap("cap save"), 0);
    }
    EXPECT_EQ(err(), "ERROR: writing file \a\r\n");
    EXPECT_EQ(cap_used(), 0u);
    fake.screen.reset();
    fill("after");
    EXPECT_EQ(cap("cap save"), 1);
    EXPECT_EQ(err(), "");
    // The failed save left the 2048 bytes that fitted, so the later text begins right behind them.
    EXPECT_EQ(read("log").substr(2048), "after");
}

TEST_F(CapCommandTest, SavesFollowTheFileAfterADirectoryChange) {
    std::filesystem::create_directories(path("sub"));
    ASSERT_TRUE(dir_change(dir_.c_str()));
    ASSERT_EQ(cap("cap open log"), 1);
    // The file was opened by a relative name; a save that resolved "log" again from here would
    // create sub/log.
    ASSERT_TRUE(dir_change("sub"));
    fill("text");
    EXPECT_EQ(cap("cap save"), 1);
    EXPECT_EQ(read("log"), "text");
    EXPECT_FALSE(exists("sub/log"));
}

TEST_F(CapCommandTest, ByeOffersToSaveAndCloses) {
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    fill("last words");
    answer("y");
    // In the tests, leaving the program arrives as a FakeExit exception, so the file can be
    // checked afterwards.
    EXPECT_THROW(run("bye"), FakeExit);
    EXPECT_EQ(read("log"), "last words");
    EXPECT_FALSE(cap_file_is_open());
}

// The way out is module state too: after a test has left, the next one's end
// of input still closes the capture file (a forgotten reset made it exit at once).
TEST_F(CapCommandTest, LeavingIsForgottenByTheReset) {
    answer("n");
    EXPECT_THROW(run("bye"), FakeExit);
    reset_all_state();
    ASSERT_EQ(cap_alloc(16384), 1);
    ASSERT_EQ(cap("cap open " + path("log")), 1);
    EXPECT_THROW(end_of_input(), FakeExit);
    EXPECT_FALSE(cap_file_is_open());
}

}  // namespace
}  // namespace zek
