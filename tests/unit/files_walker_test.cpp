// The file-set walker over a temporary tree: order, prefixes, limits, and
// the results that steer the argument forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/results.h"
#include "files/walker.h"
#include "files_tree.h"

namespace zek {
namespace {

// Runs the file-set walker over a temporary tree and checks which names it hands to its action, in
// what order, with what result and what error text. The action is a plain function without a
// context argument, so record() leaves what it was given in the global seen, and the tests set
// there what it shall answer. Names pile up in seen from one walk to the next. SetUp() clears it
// before each test, and a test that walks again after names were recorded must assign a fresh Seen
// first, and reset the fake screen where old messages would spoil the comparison.
struct Seen {
    std::vector<std::string> names;
    std::vector<FileInfo> infos;
    int result = 1;       // what the action returns
    int stop_after = -1;  // return 0 once this many were seen
} seen;

// Copies both the name and the information, so later changes to the walker's buffers cannot alter
// what was seen. A null info adds nothing to infos, which lets a test tell whether the information
// was passed at all.
int record(char* name, const FileInfo* info) {
    seen.names.push_back(name);
    if (info) seen.infos.push_back(*info);
    // The name is already counted here, so a stop_after of 1 returns 0 on the very first call. A
    // negative stop_after switches the stop off.
    if (seen.stop_after >= 0 && static_cast<int>(seen.names.size()) >= seen.stop_after) return 0;
    return seen.result;
}

class FilesWalker : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        // seen outlives the fixture object, so without this the names and the chosen result of one
        // test would leak into the next.
        seen = Seen{};
    }
    // The walker takes writable char pointers, so the literals are copied first. argv points into
    // copies, which must not grow or go away before the walk returns. No command word is put in
    // front: args({}) passes a count of 0.
    int args(std::vector<const char*> words) {
        std::vector<std::string> copies(words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : copies) argv.push_back(w.data());
        return walk_args(record, static_cast<int>(argv.size()), argv.data());
    }
    int args_flags(std::vector<const char*> words, int attributes, int flags) {
        std::vector<std::string> copies(words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : copies) argv.push_back(w.data());
        return walk_args_flags(record, static_cast<int>(argv.size()), argv.data(), attributes,
                               flags);
    }
};

using Names = std::vector<std::string>;

TEST_F(FilesWalker, NoArgumentWalksOrdinaryFilesInNameOrder) {
    for (const char* n : {"b.txt", "A1.C", "A.C", "9lives", "Zed", "apple"})
        write(std::string("c/") + n, "x");
    write("c/.hidden", "x");
    mkdir("c/sub");
    EXPECT_EQ(args({}), RESULT_TRUE);
    // Byte order: '.' before '1', digits before capitals before small letters.
    EXPECT_EQ(seen.names, (Names{"9lives", "A.C", "A1.C", "Zed", "apple", "b.txt"}));
    EXPECT_EQ(err(), "");
}

TEST_F(FilesWalker, DirectoriesAndDrivesGetTheirPrefix) {
    write("c/sub/FILE.TXT", "x");
    write("c/sub/two.txt", "x");
    write("d/on_d.txt", "x");
    EXPECT_EQ(args({"sub", "d:", "\\sub\\t*.*"}), RESULT_TRUE);
    EXPECT_EQ(seen.names, (Names{"sub\\FILE.TXT", "sub\\two.txt", "d:on_d.txt", "\\sub\\two.txt"}));
    seen = Seen{};
    // The pattern is added without a second backslash here because the argument already ends in
    // one; compare 'empty\*.*' for a plain directory name.
    EXPECT_EQ(args({"c:\\"}), RESULT_INVALID);  // the root holds only the directory sub
    EXPECT_EQ(err(), "\r\n'c:\\*.*' NOT FOUND\r\n");
}

TEST_F(FilesWalker, EmptyDirectoryByAttributes) {
    mkdir("c/empty");
    EXPECT_EQ(args({"empty"}), RESULT_INVALID);
    EXPECT_EQ(err(), "\r\n'empty\\*.*' NOT FOUND\r\n");
    EXPECT_TRUE(seen.names.empty());
    // With all entries asked for, even an empty directory yields "." and "..", so the same
    // argument now succeeds. The names come bare because WALK_FULL_PATH is not among the flags.
    EXPECT_EQ(args_flags({"empty"}, WALK_ALL_ENTRIES, WALK_DEFAULTS), RESULT_TRUE);
    EXPECT_EQ(seen.names, (Names{".", ".."}));
}

TEST_F(FilesWalker, ThreeHundredEntriesAreTheLimit) {
    for (int i = 0; i < 300; ++i) write("c/many/f" + std::to_string(1000 + i), "");
    // Reaching 300 makes the walk fail, yet the action has still run on all 300 names; the message
    // does not mean that nothing was done.
    EXPECT_EQ(args({"many"}), RESULT_INVALID);
    EXPECT_EQ(seen.names.size(), 300u);
    EXPECT_EQ(err(), "\r\n TOO MANY FILES\r\n");
    // One fewer fits.
    fake.screen.reset();
    seen = Seen{};
    ASSERT_TRUE(file_delete("many\\f1000"));
    EXPECT_EQ(args({"many"}), RESULT_TRUE);
    EXPECT_EQ(seen.names.size(), 299u);
    EXPECT_EQ(err(), "");
}

TEST_F(FilesWalker, LongNamesFillTheAreaWithoutOverflow) {
    // Host names far past 8.3: every gathered name comes back whole, and the
    // walk ends with the limit's message before the area could overflow.
    for (int len : {200, 255}) {
        SCOPED_TRACE(len);
        std::string dir = "c/long" + std::to_string(len);
        for (int i = 0; i < 40; ++i)
            write(dir + "/" + std::to_string(10 + i) + std::string(len - 2, 'n'), "");
        seen = Seen{};
        fake.screen.reset();
        std::string pattern = "long" + std::to_string(len) + "\\*.*";
        EXPECT_EQ(walk_files(record, pattern.c_str(), 0, WALK_INFO | WALK_FULL_PATH),
                  RESULT_INVALID);
        EXPECT_EQ(err(), "\r\n TOO MANY FILES\r\n");
        // Fatal on purpose: with no names gathered, the loop below would check nothing and pass.
        ASSERT_GT(seen.names.size(), 10u);
        EXPECT_LT(seen.names.size(), 40u);
        EXPECT_EQ(seen.infos.size(), seen.names.size());
        // Which files were gathered depends on the host's order; each comes whole, sorted.
        std::string prefix = "long" + std::to_string(len) + "\\";
        for (std::size_t i = 0; i < seen.names.size(); ++i) {
            const std::string& n = seen.names[i];
            // For length 200 the prefix "long200\" has 8 characters, so each name must have 208:
            // the prefix, two digits and 198 times 'n'.
            EXPECT_EQ(n.size(), prefix.size() + len);
            EXPECT_EQ(n.compare(0, prefix.size(), prefix), 0);
            EXPECT_EQ(n.substr(prefix.size() + 2), std::string(len - 2, 'n'));
            // Strictly less, so a name delivered twice fails as well as one out of order.
            if (i > 0) {
                EXPECT_LT(seen.names[i - 1], n);
            }
        }
    }
}

TEST_F(FilesWalker, ResultsSteerTheArgumentForms) {
    write("c/a1.txt", "x");
    write("c/a2.txt", "x");
    write("c/b1.txt", "x");
    struct Case {
        const char* name;
        int result;      // every action's result
        int stop_after;  // or 0 after this many
        std::vector<const char*> words;
        int walk;
        Names acted;
        const char* err;
    };
    // A result of 0 ends everything at once. With 2 or -1 the current argument is finished, but
    // the next is not begun: a1.txt and a2.txt are acted on, b1.txt is not. Only 1 leads on to the
    // next argument. A pattern without a match ends the walk with -1 in the same way, after the
    // files before it were acted on.
    const Case cases[] = {
        {"stop_at_first", 1, 1, {"a*.*", "b*.*"}, 0, {"a1.txt"}, ""},
        {"two_goes_on_within", 2, -1, {"a*.*", "b*.*"}, 2, {"a1.txt", "a2.txt"}, ""},
        {"minus_one_goes_on_within", -1, -1, {"a*.*", "b*.*"}, -1, {"a1.txt", "a2.txt"}, ""},
        {"one_walks_all", 1, -1, {"a*.*", "b*.*"}, 1, {"a1.txt", "a2.txt", "b1.txt"}, ""},
        {"second_matches_nothing",
         1,
         -1,
         {"a*.*", "zz*", "b*.*"},
         -1,
         {"a1.txt", "a2.txt"},
         "\r\n'zz*' NOT FOUND\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both argument forms must agree. The patterns name no directory, so WALK_FULL_PATH leaves
        // the names as they are.
        for (int form = 0; form < 2; ++form) {
            seen = Seen{};
            seen.result = c.result;
            seen.stop_after = c.stop_after;
            fake.screen.reset();
            int r = form == 0 ? args(c.words) : args_flags(c.words, 0, WALK_FULL_PATH);
            EXPECT_EQ(r, c.walk);
            EXPECT_EQ(seen.names, c.acted);
            EXPECT_EQ(err(), c.err);
        }
    }
}

TEST_F(FilesWalker, WithoutDefaultsArgumentsAreTakenAsGiven) {
    write("c/sub/x.txt", "x");
    // No argument means no files here, and no message either, whereas args({}) walks the current
    // directory.
    EXPECT_EQ(args_flags({}, 0, WALK_FULL_PATH), RESULT_INVALID);
    EXPECT_EQ(fake.screen.all, "");
    EXPECT_TRUE(seen.names.empty());
    // A directory is no pattern of files without WALK_DEFAULTS.
    EXPECT_EQ(args_flags({"sub"}, 0, WALK_FULL_PATH), RESULT_INVALID);
    EXPECT_EQ(err(), "\r\n'sub' NOT FOUND\r\n");
    EXPECT_EQ(args_flags({"sub\\*.txt"}, 0, WALK_FULL_PATH), RESULT_TRUE);
    EXPECT_EQ(seen.names, (Names{"sub\\x.txt"}));
}

TEST_F(FilesWalker, DateOrder) {
    write("c/old", "1");
    write("c/mid", "22");
    write("c/new", "333");
    touch("c/old", 1985, 5, 3, 10, 0, 0);
    touch("c/mid", 1999, 12, 31, 23, 59, 58);
    touch("c/new", 2024, 1, 1, 0, 0, 0);
    EXPECT_EQ(walk_files(record, "*.*", 0, WALK_BY_DATE), RESULT_TRUE);
    EXPECT_EQ(seen.names, (Names{"old", "mid", "new"}));
    ASSERT_EQ(seen.infos.size(), 3u);  // by date implies the information
    // Only c/new holds three bytes, so this shows that the information stands in the same order as
    // the names.
    EXPECT_EQ(seen.infos[2].size, 3u);
    seen = Seen{};
    EXPECT_EQ(walk_files(record, "*.*", 0, WALK_BY_DATE | WALK_REVERSE), RESULT_TRUE);
    EXPECT_EQ(seen.names, (Names{"new", "mid", "old"}));
    seen = Seen{};
    // Without WALK_BY_DATE the reverse applies to the name order mid, new, old, and no information
    // is passed.
    EXPECT_EQ(walk_files(record, "*.*", 0, WALK_REVERSE), RESULT_TRUE);
    EXPECT_EQ(seen.names, (Names{"old", "new", "mid"}));
    EXPECT_TRUE(seen.infos.empty());
}

// Records the name before overwriting it, directory prefix included. The second name must still
// arrive with its prefix intact, so the walker may not build it from the text the action was
// given.
int squeeze_in_place(char* name, const FileInfo*) {
    seen.names.push_back(name);
    for (char* p = name; *p; ++p) *p = '#';  // the action may change the text
    return 1;
}

TEST_F(FilesWalker, ActionMayChangeTheName) {
    write("c/my dir/a b", "x");
    write("c/my dir/c d", "x");
    EXPECT_EQ(walk_files(squeeze_in_place, "my dir\\*.*", 0, WALK_FULL_PATH), RESULT_TRUE);
    EXPECT_EQ(seen.names, (Names{"my dir\\a b", "my dir\\c d"}));
}

TEST_F(FilesWalker, OverlongArgumentsAreRefused) {
    std::string deep = "c/" + std::string(40, 'd');
    // The file exists, so the refusal below comes from the length of the pattern and not from a
    // missing file.
    write(deep + "/" + std::string(30, 'f'), "x");
    std::string dir(40, 'd');
    std::string pattern = dir + "\\" + std::string(30, 'f');  // 71 characters
    EXPECT_EQ(args({pattern.c_str()}), RESULT_INVALID);
    EXPECT_EQ(walk_files(record, pattern.c_str(), 0, 0), RESULT_INVALID);
    EXPECT_TRUE(seen.names.empty());
    EXPECT_NE(err().find("TOO LONG"), std::string::npos);
    // A directory of 62 characters has no room for "\*.*".
    std::string dir62(62, 'e');
    write("c/" + dir62 + "/x", "x");
    // Clears the earlier message, so that the "TOO LONG" found below can only come from this walk.
    fake.screen.reset();
    EXPECT_EQ(args({dir62.c_str()}), RESULT_INVALID);
    EXPECT_TRUE(seen.names.empty());
    EXPECT_NE(err().find("TOO LONG"), std::string::npos);
}

TEST_F(FilesWalker, IsDirectory) {
    mkdir("c/sub");
    write("c/f.txt", "x");
    // The start directory is the root of C:, and ".." still counts there. "SUB" finds sub in spite
    // of its case, "*.*" is no directory although it matches one, and q: is not mapped.
    const struct {
        const char* name;
        int directory;
    } cases[] = {
        {"b:", 1},  // a bare drive counts
        {".", 1},   {"..", 1},    {"\\", 1},  {"d:\\", 1},
        {"SUB", 1}, {"f.txt", 0}, {"*.*", 0}, {"q:\\", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(is_directory(c.name), c.directory) << c.name;
}

TEST_F(FilesWalker, ControlCharactersInPatternsAreShownHarmlessly) {
    // ESC [2J is the terminal sequence that clears the screen. The message must show '?' for the
    // ESC, so that the terminal prints the rest as text instead of obeying it.
    EXPECT_EQ(args({"\x1b[2J*.zz"}), RESULT_INVALID);
    EXPECT_EQ(err(), "\r\n'?[2J*.zz' NOT FOUND\r\n");
}

}  // namespace
}  // namespace zek
