// The DOS file commands through the interpreter, over a temporary tree:
// dir and ls, df, type, erase, cd, drive changes, cls and dos.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/output.h"
#include "files/dos.h"
#include "files/listing.h"
#include "files/paths.h"
#include "files_tree.h"
#include "host/host_mode.h"
#include "shell/options.h"

namespace zek {
namespace {

// The tests share one pattern: run() takes a command line and gives back 1 or 0, and the text it
// wrote is then compared through out() and err(). That text piles up from one run to the next, so
// a test that compares it exactly calls again() in between, or expects the joined output of
// several runs.
class FilesCommands : public FilesTest {
  protected:
    // The fixed tree whose listing is known to the character.
    void fixed_tree() {
        write("c/README.TXT", std::string(1234, 'r'));
        write("c/MAKEFILE", std::string(52, 'm'));
        mkdir("c/SUB");
        // The times are set after the contents are written, because writing would renew them. The
        // seconds are even, since a listing keeps them halved and an odd one would come back one
        // lower.
        touch("c/README.TXT", 1985, 3, 5, 14, 30, 4);
        touch("c/MAKEFILE", 1985, 12, 31, 0, 5, 58);
        touch("c/SUB", 1985, 3, 5, 10, 0, 0);
        // Taking away the write permission is what puts the R in the MAKEFILE line. It comes last,
        // and a change of mode leaves the modification time alone.
        chmod("c/MAKEFILE", 0444);
    }
    // Clears the screen's record but not the clock. That is why later tests time their keys from
    // fake.clock.now() rather than from zero.
    void again() { fake.screen.reset(); }
};

// Pads with blanks on the right up to width. A longer text comes back whole, which also keeps
// width - text.size() from wrapping round.
std::string left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
// The same with the blanks on the left, as the size column has them.
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The name fills 12 columns, then come two blanks and the size set right in 7, so 52 ends in
// column 21. A file without a suffix keeps its dot, and the hour after midnight shows as 0.
const char* const MAKEFILE_LINE = "MAKEFILE.          52  31/12/85    0:05:58 am  R    A\r\n";
const char* const README_LINE = "README  .TXT     1234  05/03/85    2:30:04 pm       A\r\n";
// A directory has neither the dot nor a size; <DIR> stands in their place.
const char* const SUB_LINE = "SUB          <DIR>     05/03/85   10:00:00 am      D \r\n";

// The plain order is by name. Each option is compared with the whole listing, so a lost line or a
// changed column fails as well as a wrong order.
TEST_F(FilesCommands, DirLongFormHasExactLines) {
    fixed_tree();
    EXPECT_EQ(run("dir"), 1);
    EXPECT_EQ(out(), std::string(MAKEFILE_LINE) + README_LINE + SUB_LINE + "\r\n");
    std::string listing = out();
    again();
    EXPECT_EQ(run("ls"), 1);
    EXPECT_EQ(out(), listing);
    again();
    EXPECT_EQ(run("dir -x"), 1);  // a letter without a meaning changes nothing
    EXPECT_EQ(out(), listing);
    again();
    EXPECT_EQ(run("dir -r"), 1);
    EXPECT_EQ(out(), std::string(SUB_LINE) + README_LINE + MAKEFILE_LINE + "\r\n");
    again();
    // SUB and README.TXT bear the same day, so the time decides between them: 10:00 comes before
    // 14:30. MAKEFILE, from December, is last.
    EXPECT_EQ(run("dir -D"), 1);  // oldest first
    EXPECT_EQ(out(), std::string(SUB_LINE) + README_LINE + MAKEFILE_LINE + "\r\n");
    again();
    EXPECT_EQ(run("dir -dr"), 1);
    EXPECT_EQ(out(), std::string(MAKEFILE_LINE) + README_LINE + SUB_LINE + "\r\n");
    again();
    // The pattern is in small letters and the name in capitals, so this also checks that matching
    // ignores case.
    EXPECT_EQ(run("dir *.txt"), 1);
    EXPECT_EQ(out(), std::string(README_LINE) + "\r\n");
}

TEST_F(FilesCommands, DirOfDirectoriesAndDrives) {
    write("c/SUB/X.C", "x");
    write("d/ON.D", "dd");
    touch("c/SUB/X.C", 2005, 7, 1, 12, 30, 0);
    // The directories are dated after the files in them are made, because creating an entry renews
    // the time of its directory.
    touch("c/SUB", 1990, 1, 1, 0, 30, 0);
    touch("c", 1990, 1, 2, 23, 0, 0);
    // The dates tell the two dot entries apart: "." has the date given to c/SUB and ".." the one
    // given to c. The year is shown less 1900, so 2005 comes out as 105, and half past noon as
    // 0:30 pm.
    EXPECT_EQ(run("dir sub"), 1);
    EXPECT_EQ(out(),
              ".            <DIR>     01/01/90    0:30:00 am      D \r\n"
              "..           <DIR>     02/01/90   11:00:00 pm      D \r\n"
              "X       .C          1  01/07/105    0:30:00 pm       A\r\n"
              "\r\n");
    again();
    // In the wide form a short name takes 14 columns and a gap of 7, hence the 21.
    EXPECT_EQ(run("dir d: -w"), 1);
    EXPECT_EQ(out(), left("ON.D", 21) + "\r\n");
    again();
    // The message goes to the error stream, while the closing line end still goes to the output.
    EXPECT_EQ(run("dir nothing*"), 0);
    EXPECT_EQ(err(), "\r\n'nothing*' NOT FOUND\r\n");
    EXPECT_EQ(out(), "\r\n");
}

TEST_F(FilesCommands, LongNamesAndLargeSizesShownWhole) {
    write("c/a-long-name-indeed.text", "x");
    write("c/.profile", "x");
    write("c/big.dat", "");
    ASSERT_EQ(truncate(host("c/big.dat").c_str(), 10000000), 0);
    write("c/huge.img", "");
    // 5000000000 is more than 4294967295, the largest 32-bit number, so a size cut to 32 bits
    // anywhere on the way would show here.
    ASSERT_EQ(truncate(host("c/huge.img").c_str(), 5000000000LL), 0);
    EXPECT_EQ(run("dir -w"), 1);
    std::string gap(7, ' ');
    // The long name has 23 characters and pushes what follows to the right instead of being cut.
    // Four names fill the row, which ends itself, and the listing then adds its own line end: two
    // in a row.
    EXPECT_EQ(out(), left(".profile", 14) + gap + "a-long-name-indeed.text" + gap +
                         left("big.dat", 14) + gap + left("huge.img", 14) + "\r\n\r\n");
    again();
    EXPECT_EQ(run("dir"), 1);
    for (const std::string& start :
         std::vector<std::string>{left(".profile", 12) + "  " + right("1", 7) + "  ",
                                  "a-long-name-indeed.text  " + right("1", 7) + "  ",
                                  "big     .dat  10000000  ", "huge    .img  5000000000  "}) {
        // The line end put before both texts ties the match to the start of a line, the first line
        // included.
        EXPECT_NE(("\n" + out()).find("\n" + start), std::string::npos) << start;
    }
}

// The name holds an escape sequence that clears a terminal. The escape character must come out as
// a question mark wherever a name is shown: in the listing and in the header that type writes.
TEST_F(FilesCommands, ControlCharactersInNamesDoNotReachTheTerminal) {
    write("c/evil\x1b[2J.txt", "x");
    EXPECT_EQ(run("dir -w"), 1);
    EXPECT_EQ(out().find('\x1b'), std::string::npos);
    EXPECT_NE(out().find("evil?[2J.txt"), std::string::npos);
    again();
    EXPECT_EQ(run("type"), 1);
    EXPECT_EQ(out().find('\x1b'), std::string::npos);
    EXPECT_NE(out().find("Listing `evil?[2J.txt'"), std::string::npos);
}

TEST_F(FilesCommands, WideFormAndPaging) {
    for (int i = 0; i < 5; ++i) write("c/w" + std::to_string(i), "");
    // Four names make a row, and the fourth has no gap after it. The fifth begins a new row, which
    // the final line end closes.
    EXPECT_EQ(run("dir -w"), 1);
    EXPECT_EQ(out(),
              "w0                   w1                   w2                   w3            \r\n"
              "w4                   \r\n");
    for (int i = 5; i < 30; ++i) write("c/w" + std::to_string(i), "");
    struct Case {
        const char* key;
        std::size_t lines;  // listing lines written
    };
    const Case cases[] = {{"y", 30}, {"Y", 30}, {"n", 24}, {"\r", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        again();
        fake.keyboard.type(c.key, fake.clock.now() + 1000);
        EXPECT_EQ(run("dir -p"), 1);
        const std::string& o = out();
        // The question wipes itself out: a return, blanks over its 14 characters, and another
        // return, so the next name starts in column one.
        std::size_t at = o.find("[ More Y/N ? ]\r              \r");
        ASSERT_NE(at, std::string::npos);
        std::size_t before = 0;
        for (std::size_t i = 0; i < at; ++i) before += o[i] == '\n';
        EXPECT_EQ(before, 24u);
        std::size_t total = 0;
        for (char ch : o) total += ch == '\n';
        EXPECT_EQ(total, c.lines + 1);  // and the final line end
    }
}

TEST_F(FilesCommands, CtrlCStopsTheListing) {
    for (int i = 0; i < 10; ++i) write("c/f" + std::to_string(i), "");
    // Key 3 is Ctrl-C, waiting before the command starts. Stopping this way is not a failure: dir
    // still gives 1.
    fake.keyboard.type_key(3);
    EXPECT_EQ(run("dir"), 1);
    // The first write saw the key: nothing past the first name's column.
    EXPECT_EQ(out(), "f0      .     \r\n");
}

TEST_F(FilesCommands, NameAndDateFormats) {
    struct NameCase {
        const char* name;
        const char* shown;
    };
    // A name is padded to 8.3 columns when it fits them. A stem over 8 letters, a suffix over 3 or
    // a second dot leaves the name as it is.
    const NameCase names[] = {
        {"README.TXT", "README  .TXT"},   {"MAKEFILE", "MAKEFILE.   "}, {"A.C", "A       .C  "},
        {"longername.c", "longername.c"}, {"x.text", "x.text"},         {"a.b.c", "a.b.c"},
    };
    for (const NameCase& c : names) EXPECT_STREQ(name_83(c.name).c_str(), c.shown) << c.name;
    struct DateCase {
        int year, month, day, hour, minute, second;
        const char* text;
    };
    const DateCase dates[] = {
        {1985, 3, 5, 12, 0, 0, "05/03/85    0:00:00 pm"},
        {1985, 3, 5, 0, 30, 2, "05/03/85    0:30:02 am"},
        {1999, 12, 31, 23, 59, 58, "31/12/99   11:59:58 pm"},
        {2005, 1, 2, 11, 5, 0, "02/01/105   11:05:00 am"},
    };
    for (const DateCase& c : dates) {
        FileInfo info;
        // The year since 1980 sits above bit 8, the month in bits 5 to 8 and the day in bits 0 to
        // 4: 5 March 1985 is 5 * 512 + 3 * 32 + 5 = 2661.
        info.date = static_cast<std::uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
        // Seconds are stored by twos, so 58 is kept as 29 and shown as 58 again.
        info.time = static_cast<std::uint16_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
        char buf[32];
        EXPECT_STREQ(format_date_time(buf, &info), c.text);
    }
    // Six letters and the terminating null. Bits 0 to 5 stand for R, H, S, V, D and A in that
    // order, so 0x21 sets the first and the last.
    char attrs[7];
    EXPECT_STREQ(format_attributes(attrs, 0x3F), "RHSVDA");
    EXPECT_STREQ(format_attributes(attrs, 0x21), "R    A");
    EXPECT_STREQ(format_attributes(attrs, 0x10), "    D ");
}

TEST_F(FilesCommands, DiskFree) {
    EXPECT_EQ(run("df"), 1);
    EXPECT_NE(out().find(" bytes free"), std::string::npos);
    EXPECT_EQ(out().back(), 'e');  // no line end of its own
    std::string c_free = out();
    again();
    EXPECT_EQ(run("df d:"), 1);
    EXPECT_NE(out().find(" bytes free"), std::string::npos);
    // A drive that does not exist fails without a word on either stream; the usage text is for
    // words that are not a drive at all.
    again();
    EXPECT_EQ(run("df z:"), 0);
    EXPECT_EQ(fake.screen.all, "");
    EXPECT_EQ(run("df a b"), 0);
    EXPECT_EQ(run("df abc"), 0);
    EXPECT_EQ(err(), "Invalid command\r\nusage: df [D:]\r\nInvalid command\r\nusage: df [D:]\r\n");
    // Two readings of a file system that other tests write to at the same
    // time: they agree but for what was written between them.
    const std::int64_t through_command = disk_free_bytes(3);
    const std::int64_t from_platform = disk_free(2);
    EXPECT_GT(through_command, 0);
    EXPECT_NEAR(static_cast<double>(through_command), static_cast<double>(from_platform),
                256.0 * 1024 * 1024);
}

TEST_F(FilesCommands, TypeShowsFilesByTheTextRule) {
    // The 0x1a (Ctrl-Z) ends the text, so "hidden" must not show, and the unfinished line "two"
    // still gets its line end.
    write("c/a.txt",
          "one\r\ntwo\x1a"
          "hidden");
    // The length is given because the text holds a null, which would otherwise end it. The high
    // bit is dropped, turning 0xe8 into 0x68, "h", and the null itself vanishes: "hih!".
    write("c/b.txt", std::string("hi\xe8\0!", 5));
    EXPECT_EQ(run("type"), 1);
    EXPECT_EQ(out(),
              "^S pauses, ^K skips to next file, ^X or ^C terminates\r\n"
              "\r\nListing `a.txt'\r\none\r\ntwo\r\n"
              "\r\nListing `b.txt'\r\nhih!\r\n"
              "\r\n");
    again();
    // One missing name is enough for a result of 0, although b.txt was found.
    EXPECT_EQ(run("type b.txt nosuch.txt"), 0);
    EXPECT_EQ(err(), "\r\n'nosuch.txt' NOT FOUND\r\n");
}

// A file's escapes never act on the terminal, in either display: a title,
// insert mode and a status request come out in caret form, and only the
// controls that lay out text stay as they are.
TEST_F(FilesCommands, TypeShowsControlCharactersInCaretForm) {
    // The caret form shows a control character as the one 64 places higher: 7 becomes ^G, 14
    // becomes ^N and 27 becomes ^[. Delete, 0x7f, is written ^?. The tab, backspace and form feed
    // pass unchanged.
    write("c/evil.txt", "\x1b]2;PWNTITLE\a\x1b[4h\x1b[6n\t\b\f\x0e\x7f.\n");
    for (const char* display : {"caret", "ansi"}) {
        SCOPED_TRACE(display);
        again();
        EXPECT_EQ(run(std::string("set display ") + display + "; type evil.txt"), 1);
        EXPECT_NE(out().find("^[]2;PWNTITLE^G^[[4h^[[6n\t\b\f^N^?.\r\n"), std::string::npos)
            << out();
        EXPECT_EQ(out().find('\x1b'), std::string::npos);
    }
}

// A keyboard that acts once the screen shows a text: it hands over a key, or
// deletes a file (which then vanishes between the search and its turn).
class CueKeyboard : public Keyboard {
  public:
    // The screen is held by reference and read anew at each poll, so it has to outlive the
    // keyboard.
    CueKeyboard(const FakeScreen& screen, std::string cue, int key, std::string remove = "")
        : screen_(screen), cue_(std::move(cue)), key_(key), remove_(std::move(remove)) {}
    // Gives KEY_NONE until the cue is on the screen, then acts a single time: done_ keeps later
    // polls from sending the key again.
    int read_key() override {
        if (done_ || screen_.out.find(cue_) == std::string::npos) return KEY_NONE;
        done_ = true;
        if (!remove_.empty()) std::remove(remove_.c_str());
        // A key of 0 means that none is sent, for a test that wants the deletion alone.
        return key_ ? key_ : KEY_NONE;
    }

  private:
    const FakeScreen& screen_;
    std::string cue_;
    int key_;
    std::string remove_;
    bool done_ = false;
};

TEST_F(FilesCommands, TypeKeys) {
    write("c/a.txt", "aaaa\n");
    write("c/b.txt", "bbbb\n");
    struct Case {
        const char* name;
        int key;
        const char* shown;  // the text of the files as shown
    };
    // The bar marks the end of each file's share of the output. 11 is Ctrl-K, which goes on to the
    // next file; 24 and 3 are Ctrl-X and Ctrl-C, which end the command.
    const Case cases[] = {
        {"ctrl_k_skips", 11, "\r\n|bbbb\r\n\r\n\r\n|"},
        {"ctrl_x_stops", 24, "\r\n\r\n|"},
        {"ctrl_c_stops", 3, "\r\n\r\n|"},
        {"other_key_ignored", 'q', "aaaa\r\n\r\n|bbbb\r\n\r\n\r\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        // The key comes after the header: the keys are looked at before each
        // line goes out, so none of a.txt shows.
        CueKeyboard keys(fake.screen, "Listing `a.txt'\r\n", c.key);
        install_keyboard(&keys);
        int r = run("type");
        // The shared keyboard goes back before anything is checked, because keys is gone at the
        // end of this round and must not stay installed.
        install_keyboard(&fake.keyboard);
        EXPECT_EQ(r, 1);
        std::string shown;
        std::string o = out();
        // Collects what follows each header up to the next one. The search in the condition finds
        // a header, and the 3 steps over the quote and line end that close it; the last file runs
        // to the end of the output.
        for (std::size_t at = 0; (at = o.find("Listing `", at)) != std::string::npos;) {
            at = o.find("'\r\n", at) + 3;
            std::size_t end = o.find("\r\nListing `", at);
            shown += o.substr(at, end == std::string::npos ? o.size() - at : end - at) + "|";
        }
        // When no text of b.txt is expected, its header must be missing too, which sets a stop
        // apart from a skip.
        if (std::string(c.shown).find('b') == std::string::npos) {
            EXPECT_EQ(o.find("Listing `b.txt'"), std::string::npos);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(FilesCommands, TypePagesWaitForTheSpaceBar) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line" + std::to_string(i) + "\n";
    write("c/long.txt", text);
    // Keys come a second apart; only the space bar lets typing go on.
    fake.keyboard.type_key('x', 1000000);
    // Ctrl-C, which ends typing in TypeKeys, is passed over at the page wait. If this key or the x
    // ended the wait, the clock would stand below 3000000 at the end.
    fake.keyboard.type_key(3, 2000000);
    fake.keyboard.type_key(' ', 3000000);
    EXPECT_EQ(run("type long.txt -p"), 1);
    EXPECT_NE(out().find("line30"), std::string::npos);
    EXPECT_EQ(fake.clock.now(), 3000000);  // it waited for the third key
}

TEST_F(FilesCommands, TypeOfAFileThatVanishedStopsTheWalk) {
    write("c/a.txt", "a");
    write("c/b.txt", "b");
    write("c/c.txt", "c");
    // The file is deleted while a.txt is being shown, after the search has found it. So b.txt
    // still gets its header, and then the open fails.
    CueKeyboard keys(fake.screen, "Listing `a.txt'", 0, host("c/b.txt"));
    install_keyboard(&keys);
    int r = run("type *.txt c.txt");
    install_keyboard(&fake.keyboard);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(err(), "File not found\r\n");
    EXPECT_NE(out().find("Listing `b.txt'"), std::string::npos);
    // c.txt matches the pattern and is also named on its own, yet neither brings it up: the
    // failure ends the whole walk, not just the current pattern.
    EXPECT_EQ(out().find("Listing `c.txt'"), std::string::npos);
}

TEST_F(FilesCommands, EraseWithoutArgumentsOrConfirmation) {
    write("c/a.c", "");
    write("c/b.c", "");
    EXPECT_EQ(run("erase"), 0);
    EXPECT_EQ(out(), "Invalid number of parameters\r\n");
    struct Case {
        const char* line;
        const char* answer;
        int result;
        bool gone;
    };
    // A pattern for everything, or an option with no name, brings up the question. Only an answer
    // that starts with a yes erases; a bare Return counts as no.
    const Case cases[] = {
        {"erase *.*", "no\r", 0, false},
        {"del -z", "\r", 0, false},
        {"era c:*.*", "Yes please\r", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write("c/a.c", "");
        write("c/b.c", "");
        again();
        fake.keyboard.type(c.answer, fake.clock.now() + 1000);
        EXPECT_EQ(run(c.line), c.result);
        // Searching backwards from position 0 can match only there, so this checks that the output
        // begins with the question.
        EXPECT_EQ(out().rfind("Are you sure Y/N ? ", 0), 0u);
        EXPECT_EQ(exists("c/a.c"), !c.gone);
        EXPECT_EQ(exists("c/b.c"), !c.gone);
    }
}

TEST_F(FilesCommands, EraseTakesExactlyTheNamedFiles) {
    write("c/keep.c", "");
    write("c/x.c", "");
    write("c/a b", "");
    write("c/ab", "");
    write("c/.hidden.c", "");
    write("c/ro.c", "");
    // On a POSIX system the directory's permissions decide whether a file can be removed, not the
    // file's own. So the command itself has to pass over read-only files.
    chmod("c/ro.c", 0444);
    mkdir("c/dir.c");
    EXPECT_EQ(run("erase x.c"), 1);
    EXPECT_FALSE(exists("c/x.c"));
    EXPECT_EQ(run("erase a?b"), 1);  // the name with a blank, not the one without
    EXPECT_FALSE(exists("c/a b"));
    EXPECT_TRUE(exists("c/ab"));
    EXPECT_EQ(run("erase *.c"), 1);  // hidden, read-only and directories stay
    EXPECT_FALSE(exists("c/keep.c"));
    EXPECT_TRUE(exists("c/.hidden.c"));
    EXPECT_TRUE(exists("c/ro.c"));
    EXPECT_TRUE(exists("c/dir.c"));
    EXPECT_EQ(run("erase nosuch"), 0);
}

TEST_F(FilesCommands, EraseAsksForEachFile) {
    struct Case {
        const char* name;
        const char* keys;
        const char* gone;  // which of 1, 2, 3 were erased
        const char* echo;  // what the questions showed, answers included
    };
    // One key answers, and the rest of the line up to Return is dropped. In the last case "yes"
    // and Return serve f1, a Return and another Return serve f2, and "nno" and Return serve f3. A
    // blank before the answer is skipped without echo.
    const Case cases[] = {
        {"yes_no_yes", "y\rn\r y\r", "13",
         "Erase `f1' (y/n/q) ? y\r\nErase `f2' (y/n/q) ? n\r\nErase `f3' (y/n/q) ? y\r\n"},
        {"q_stops", "Y\rq\r", "1", "Erase `f1' (y/n/q) ? Y\r\nErase `f2' (y/n/q) ? q\r\n"},
        {"first_key_counts", "yes\r\r\rnno\r", "1",
         "Erase `f1' (y/n/q) ? y\r\nErase `f2' (y/n/q) ? \r\r\nErase `f3' (y/n/q) ? n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {"c/f1", "c/f2", "c/f3"}) write(n, "");
        again();
        for (int i = 0; c.keys[i]; ++i)
            fake.keyboard.type_key(c.keys[i], fake.clock.now() + (i + 1) * 1000);
        // The result is 1 even when files were kept or q ended the questions early.
        EXPECT_EQ(run("erase f* -A"), 1);
        EXPECT_EQ(out(), c.echo);
        for (char n : std::string("123")) {
            bool gone = std::string(c.gone).find(n) != std::string::npos;
            EXPECT_EQ(exists(std::string("c/f") + n), !gone) << n;
        }
    }
}

TEST_F(FilesCommands, CdAndDriveChange) {
    mkdir("c/sub/deeper");
    mkdir("d/other");
    EXPECT_EQ(run("cd"), 1);
    EXPECT_EQ(out(), "C:\\\r\n");
    EXPECT_EQ(run("cd sub x"), 1);  // words after the first are ignored
    // Sets the directory of D: without going there. Each drive keeps its own, so C: is still the
    // current drive afterwards and still in \sub.
    EXPECT_EQ(run("cd d:other"), 1);
    again();
    EXPECT_EQ(run("cd"), 1);
    EXPECT_EQ(run("cd d:"), 1);
    EXPECT_EQ(out(), "C:\\sub\r\nD:\\other\r\n");
    EXPECT_STREQ(current_drive().c_str(), "C:");
    again();
    EXPECT_EQ(run("cd q:"), 0);
    EXPECT_EQ(run("cd nosuchdir"), 0);
    EXPECT_EQ(err(), "Invalid drive\r\nInvalid directory\r\n");
    again();
    EXPECT_EQ(run("D:"), 1);
    EXPECT_STREQ(current_drive().c_str(), "D:");
    EXPECT_EQ(run("c: whatever"), 1);
    EXPECT_STREQ(current_drive().c_str(), "C:");
    EXPECT_EQ(fake.screen.all, "");
    // A letter past the drives, or one that stands for nothing.
    EXPECT_EQ(run("e:"), 0);
    // As a command, e: or a: is taken for a drive and refused on the output, with no line end. The
    // words below, q: among them, are instead answered as unknown commands.
    EXPECT_EQ(run("a:"), 0);
    EXPECT_EQ(out(), "Invalid driveInvalid drive");
    EXPECT_STREQ(current_drive().c_str(), "C:");
    for (const char* word : {"q:", "1:", "ab:", "b:x"}) {
        SCOPED_TRACE(word);
        again();
        EXPECT_EQ(run(word), 0);
        EXPECT_EQ(err(), "Invalid command\r\n");
    }
}

TEST_F(FilesCommands, ClsTouchesNoStream) {
    // Mirroring is switched on so that anything cls wrote as text would also appear on the line;
    // the clearing must reach the local screen alone.
    set_output_mirrored(true);
    EXPECT_EQ(run("cls now"), 1);
    EXPECT_EQ(fake.screen.clears, 1);
    EXPECT_EQ(fake.screen.all, "");
    EXPECT_EQ(fake.line.sent, "");
}

TEST_F(FilesCommands, RemoteUserMayNotEraseOrRunPrograms) {
    write("c/x.c", "");
    set_remote_user(1);
    EXPECT_EQ(run("erase x.c"), 0);
    EXPECT_EQ(run("dos true"), 0);
    EXPECT_EQ(run("cls"), 0);
    EXPECT_TRUE(exists("c/x.c"));
    EXPECT_EQ(fake.screen.clears, 0);
    // With this option set the same remote user may erase, so the refusal above came from the
    // option and not from the file.
    options().opt_p = true;
    EXPECT_EQ(run("erase x.c"), 1);
    EXPECT_FALSE(exists("c/x.c"));
}

class FilesPrograms : public FilesCommands {
  protected:
    void SetUp() override {
        // The tree has to exist before host() and mkdir() can be used on it.
        FilesCommands::SetUp();
        // Copied into a string, because the pointer from getenv may not outlast the setenv below.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        mkdir("c/bin");
        // The tree's own bin comes first, so its ls is found ahead of the system's. The system
        // directories stay because the scripts need the usual tools.
        setenv("PATH", (host("c/bin") + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a changed PATH would carry over into
        // the tests that follow.
        setenv("PATH", old_path_.c_str(), 1);
        FilesCommands::TearDown();
    }
    void script(const std::string& rel, const std::string& body) {
        write(rel, "#!/bin/sh\n" + body);
        chmod(rel, 0755);
    }
    std::string old_path_;
};

// As a POSIX shell searches: PATH alone for a bare name, never the current
// directory, the name as typed; a name with a directory part as written.
TEST_F(FilesPrograms, FindProgramAsAShellDoes) {
    script("c/prog.exe", "exit 0\n");
    script("c/bin/prog.com", "exit 0\n");
    script("c/bin/tool", "exit 0\n");
    script("c/bin/job.bat", "exit 0\n");
    script("c/ls", "exit 0\n");  // planted in the current directory
    script("c/bin/ls", "exit 0\n");
    // Written without execute permission, yet "c:ls.bat" below is found: a batch file does not
    // need it.
    write("c/ls.bat", "exit 0\n");
    struct Case {
        const char* typed;
        const char* found;  // null: not found
    };
    // A name found through PATH comes back as a full DOS path, one with a drive or directory part
    // just as typed. No suffix is tried, so "prog" and "job" fail although prog.com and job.bat
    // are there.
    const Case cases[] = {
        {"prog", nullptr},
        {"prog.com", "C:\\bin\\prog.com"},
        {"prog.exe", nullptr},
        {".\\prog.exe", ".\\prog.exe"},
        {"tool", "C:\\bin\\tool"},
        {"job", nullptr},
        {"job.bat", "C:\\bin\\job.bat"},
        {"ls", "C:\\bin\\ls"},
        {"ls.bat", nullptr},
        {"c:ls.bat", "c:ls.bat"},
        {"nothing-here", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        char path[PROGRAM_PATH_SIZE];
        const char* found = find_program(c.typed, path, sizeof path);
        if (c.found)
            EXPECT_STREQ(found, c.found);
        else
            EXPECT_EQ(found, nullptr) << found;
    }
}

// A relative PATH element would search the current directory after all.
TEST_F(FilesPrograms, RelativePathElementsAreNotSearched) {
    script("c/tool2", "exit 0\n");
    // tool2 lies in the current directory and not in bin, so only the "." element could lead to
    // it.
    setenv("PATH", (std::string(".:") + host("c/bin")).c_str(), 1);
    char path[PROGRAM_PATH_SIZE];
    EXPECT_EQ(find_program("tool2", path, sizeof path), nullptr);
}

TEST_F(FilesPrograms, DosRunsProgramsByWord) {
    // The program sees its words one by one, the current directory as its own.
    script("c/bin/show",
           "pwd > \"$1\"; shift; for w in \"$@\"; do echo \"[$w]\" >> out.txt; done; exit 0\n");
    script("c/bin/fail", "exit 3\n");
    write("c/bin/plain.bat", "echo batch > batch.txt\nexit 0\n");
    mkdir("c/work");
    ASSERT_EQ(run("cd work"), 1);
    // The words hold a variable, backquotes, a wildcard, a pipe and a redirection. Each has to
    // arrive as typed, which it would not if a shell read the line.
    EXPECT_EQ(run("dos show where.txt $HOME `x` * a|b >f"), 1);
    EXPECT_EQ(read("c/work/out.txt"), "[$HOME]\n[`x`]\n[*]\n[a|b]\n[>f]\n");
    EXPECT_EQ(read("c/work/where.txt"), host("c/work") + "\n");
    // Exit status 3 counts as false for the interpreter's if, while a status of 0 gives the 1 seen
    // above.
    EXPECT_EQ(run("if dos fail; echo yes; else echo no; fi"), 1);
    EXPECT_EQ(out(), "no\r\n");
    EXPECT_EQ(run("dos plain.bat"), 1);
    EXPECT_EQ(read("c/work/batch.txt"), "batch\n");
    again();
    EXPECT_EQ(run("dos plain"), 0);  // no suffix is added
    again();
    EXPECT_EQ(run("dos nothing-here x"), 0);
    EXPECT_EQ(err(), "Can't run nothing-here");
    // Found in PATH by name but not executable, so it gets the same message as a program that is
    // not there.
    write("c/bin/noexec", "data");
    again();
    EXPECT_EQ(run("dos noexec"), 0);
    EXPECT_EQ(err(), "Can't run noexec");
}

TEST_F(FilesPrograms, DosAloneRunsTheShell) {
    script("c/bin/fakeshell", "echo ran > shell.txt; exit 5\n");
    std::string old = std::getenv("SHELL") ? std::getenv("SHELL") : "";
    setenv("SHELL", host("c/bin/fakeshell").c_str(), 1);
    // Unlike a named program, whose status decides the result, the shell gives 1 once it has run,
    // here despite its status of 5.
    EXPECT_EQ(run("dos"), 1);  // whatever its exit status
    EXPECT_EQ(out(), "Type \"exit\" at the dos prompt to return to ZEK");
    EXPECT_EQ(read("c/shell.txt"), "ran\n");
    setenv("SHELL", (host("c/bin/missing")).c_str(), 1);
    again();
    EXPECT_EQ(run("dos"), 0);
    // The message names command.com whatever SHELL holds.
    EXPECT_EQ(err(), "Can't run command.com");
    setenv("SHELL", old.c_str(), 1);
}

}  // namespace
}  // namespace zek
