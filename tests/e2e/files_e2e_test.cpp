// The DOS file commands in build/zek over drives mapped onto a temporary
// tree: listings, type with its keys, erase with its questions, cd and the
// drive letter in the prompt, dos with its exit status, and confinement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "support/file_times.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

// C: is <tmp>/c (where the program starts), D: is <tmp>/d; <tmp>/out is on
// no drive.
class Tree {
  public:
    // The program starts in c, or in c/SUB for the confinement test, so those directories must
    // exist before a Zek is made; out exists as a target that must stay out of reach.
    Tree() {
        for (const char* d : {"c", "c/SUB", "d", "out"})
            std::filesystem::create_directories(dir.file(d));
    }
    void write(const std::string& rel, const std::string& content) const {
        dir.write(rel, content);
    }
    // Call it after the last write beneath the path: a write renews a file's time, and creating an
    // entry renews its directory's.
    void touch(const std::string& rel, int year, int month, int day, int hour, int minute,
               int second) const {
        support::set_local_mtime(dir.file(rel), year, month, day, hour, minute, second);
    }
    // access() follows symbolic links, so a link whose target is gone counts as missing.
    bool exists(const std::string& rel) const { return access(dir.file(rel).c_str(), F_OK) == 0; }
    // Only c and d are mapped. out lies beside them, one level above either drive's root, so
    // reaching it means leaving the mapping.
    std::map<std::string, std::string> env() const {
        return {{"ZEK_DRIVES", "C=" + dir.file("c") + ";D=" + dir.file("d")}};
    }
    // Each test declares its Tree before its Zek, so the program object is destroyed first and the
    // directory outlives it.
    TempDir dir;
};

TEST(FilesE2E, DirFormsShowExactLines) {
    Tree t;
    t.write("c/README.TXT", std::string(1234, 'r'));
    t.write("c/MAKEFILE", std::string(52, 'm'));
    t.write("c/SUB/X.C", "x");
    // Times are set once all files exist, because creating X.C changed the time of SUB. The three
    // values cover an afternoon hour (14:30:04 becomes 2:30:04 pm), the hour after midnight
    // (0:05:58 am) and a directory.
    t.touch("c/README.TXT", 1985, 3, 5, 14, 30, 4);
    t.touch("c/MAKEFILE", 1985, 12, 31, 0, 5, 58);
    t.touch("c/SUB", 1985, 3, 5, 10, 0, 0);
    // Without write permission the listing shows R. chmod leaves the modification time alone, so
    // it may follow touch().
    chmod(t.dir.file("c/MAKEFILE").c_str(), 0444);
    Zek z({}, t.env(), t.dir.file("c"));
    ASSERT_TRUE(z.expect("C>>"));
    z.type("dir\r");
    ASSERT_TRUE(
        z.expect("dir\r\n"
                 "MAKEFILE.          52  31/12/85    0:05:58 am  R    A\r\n"
                 "README  .TXT     1234  05/03/85    2:30:04 pm       A\r\n"
                 "SUB          <DIR>     05/03/85   10:00:00 am      D \r\n"
                 "\r\n\r\nC>>"));
    z.type("ls -dr\r");
    ASSERT_TRUE(
        z.expect("ls -dr\r\n"
                 "MAKEFILE.          52  31/12/85    0:05:58 am  R    A\r\n"
                 "README  .TXT     1234  05/03/85    2:30:04 pm       A\r\n"
                 "SUB          <DIR>     05/03/85   10:00:00 am      D \r\n"
                 "\r\n\r\nC>>"));
    z.type("dir -w\r");
    // Pads a name to 21 characters, 14 for the name and 7 between columns: MAKEFILE has 8, so 13
    // spaces follow.
    auto column = [](const std::string& name) {
        return name + std::string(14 - name.size() + 7, ' ');
    };
    ASSERT_TRUE(z.expect("dir -w\r\n" + column("MAKEFILE") + column("README.TXT") + column("SUB") +
                         "\r\n\r\nC>>"));
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"dir sub\\*.c\r", "X       .C          1  "},
        {"dir *.zip\r", "\r\n'*.zip' NOT FOUND\r\n"},
    }));
    z.bye();
}

TEST(FilesE2E, TypeKeysAtThePageWait) {
    struct Case {
        const char* name;
        const char* keys;  // typed at the first page wait
        bool second_file;  // small.txt is typed after them
    };
    const Case cases[] = {
        {"space_then_ctrl_k_skips", " \x0b", true},
        {"space_then_ctrl_x_stops", " \x18", false},
        {"space_then_ctrl_c_stops", " \x03", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        std::string big;
        // 200 lines overflow the first page, yet stay below 230, so "line23" and "line24" can each
        // match one line only.
        for (int i = 1; i <= 200; ++i) big += "line" + std::to_string(i) + "\r\n";
        t.write("c/big.txt", big);
        t.write("c/small.txt", "small text\n");
        Zek z({}, t.env(), t.dir.file("c"));
        ASSERT_TRUE(z.expect("C>>"));
        z.type("type big.txt small.txt -p\r");
        ASSERT_TRUE(z.expect("line23"));
        // The program waits for the space bar: nothing more comes yet.
        EXPECT_EQ(z.unread().find("line24"), std::string::npos);
        // The space and the control key go out together, so the key has to take effect before the
        // next page prints anything, even line24.
        z.type(c.keys);
        ASSERT_TRUE(z.expect("\r\nC>>"));
        std::string shown = z.screen();
        EXPECT_EQ(shown.find("line24"), std::string::npos);
        // Ctrl-K gives up only the current file, so small.txt follows; the other two keys end the
        // whole command.
        EXPECT_EQ(shown.find("small text") != std::string::npos, c.second_file);
        z.bye();
    }
}

TEST(FilesE2E, EraseQuestions) {
    Tree t;
    for (const char* f : {"c/f1", "c/f2", "c/f3", "c/keep"}) t.write(f, "x");
    Zek z({}, t.env(), t.dir.file("c"));
    ASSERT_TRUE(z.expect("C>>"));
    ASSERT_NO_FATAL_FAILURE(z.play({{"erase *.*\r", "Are you sure Y/N ? "}, {"no\r", "C>>"}}));
    EXPECT_TRUE(t.exists("c/f1"));
    // With -a every match is asked about. The last step expects the prompt right behind the echoed
    // q, so a question about f3 would fail it.
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"erase f* -a\r", "Erase `f1' (y/n/q) ? "},
        {"y\r", "Erase `f2' (y/n/q) ? "},
        {"q\r", "q\r\n\r\nC>>"},
    }));
    // The element type is deduced from the first entry alone, which is why only that one spells
    // out std::pair.
    for (const auto& [name, there] : {std::pair{"c/f1", false}, {"c/f2", true}, {"c/f3", true}})
        EXPECT_EQ(t.exists(name), there) << name;
    // f? matches the two remaining files and asks nothing; keep shows that the pattern was
    // respected.
    ASSERT_NO_FATAL_FAILURE(z.play({{"del f?\r", "C>>"}}));
    for (const auto& [name, there] : {std::pair{"c/f2", false}, {"c/f3", false}, {"c/keep", true}})
        EXPECT_EQ(t.exists(name), there) << name;
    z.bye();
}

TEST(FilesE2E, ConfinedDrivesAndThePromptLetter) {
    Tree t;
    t.write("out/secret.txt", "secret");
    t.write("d/on_d.txt", "on d");
    // A link inside C: that leads to out, so the path looks confined until it is resolved.
    std::filesystem::create_directory_symlink(t.dir.file("out"), t.dir.file("c/escape"));
    // Starting one level down gives cd something to climb: three steps up from \SUB must stop at
    // the root.
    Zek z({}, t.env(), t.dir.file("c/SUB"));
    ASSERT_TRUE(z.expect("C>>"));
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"cd\r", "C:\\SUB\r\n"},
        {"cd ..\\..\\..\r", ""},
        {"cd\r", "cd\r\nC:\\\r\n"},
    }));
    // Three ways out: through the link, by absolute host path, and by climbing above the root.
    for (const std::string& bad :
         {std::string("escape"), t.dir.file("out"), std::string("\\..\\out")}) {
        z.type("cd " + bad + "\r");
        ASSERT_TRUE(z.expect("Invalid directory\r\n"));
    }
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"type escape\\secret.txt\r", "NOT FOUND"},
        {"type ..\\out\\secret.txt\r", "NOT FOUND"},
        {"dir\r", "SUB          <DIR>"},
        {"", "C>>"},
    }));
    // The typed commands put "secret.txt" on the screen, so the search is for the word alone on a
    // line, as type would print it.
    EXPECT_EQ(z.screen().find("\nsecret\r"), std::string::npos);  // never its content
    // Two spaces match a padded listing row but not the typed commands, where escape is followed
    // by a backslash or a return.
    EXPECT_EQ(z.screen().find("escape  "), std::string::npos);
    // E: is not mapped, and the refusal must leave D: current.
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"d:\r", "\r\nD>>"},
        {"type on_d.txt\r", "on d"},
        {"e:\r", "Invalid drive\r\nD>>"},
        {"c:\r", "\r\nC>>"},
    }));
    z.bye();
}

TEST(FilesE2E, DosHandsOverTheTerminal) {
    Tree t;
    // The program records the terminal as it finds it and ends as told.
    t.write("c/probe", "#!/bin/sh\nstty -a > tty.txt\necho \"[$1][$2]\" > args.txt\nexit \"$3\"\n");
    chmod(t.dir.file("c/probe").c_str(), 0755);
    Zek z({}, t.env(), t.dir.file("c"));
    ASSERT_TRUE(z.expect("C>>"));
    // a*b and $HOME must reach the probe unexpanded; the final 0 is its exit status, which the if
    // tests.
    z.type("if dos .\\probe a*b $HOME 0; echo WORKED; else echo FAILED; fi\r");
    ASSERT_TRUE(z.expect("WORKED\r\n"));
    std::string tty = t.dir.read("c/tty.txt");
    // stty writes "-icanon" when the mode is off, so the leading space makes only the enabled form
    // match.
    EXPECT_NE(tty.find(" icanon"), std::string::npos);  // the child had the normal mode
    EXPECT_NE(tty.find(" echo"), std::string::npos);
    EXPECT_EQ(t.dir.read("c/args.txt"), "[a*b][$HOME]\n");
    EXPECT_FALSE(z.terminal().c_lflag & ECHO);  // raw again
    // Exit status 4 has to select the else branch.
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"if dos probe x y 4; echo WORKED; else echo FAILED; fi\r", "FAILED\r\n"},
        {"dos no-such-program\r", "Can't run no-such-program\r\nC>>"},
    }));
    z.bye();
}

// A PATH of 600 characters (a version manager's shims in front) still finds
// ls in /usr/bin: the program search reads every element, not the 255
// characters that PATH in DOS form is cut to.
TEST(FilesE2E, DosFindsProgramsPastALongPath) {
    Tree t;
    t.write("c/marker-of-this-directory", "");
    // The first element alone takes 250 of the 255 characters in DOS form
    // (C: and the host path), so neither /usr/bin nor /bin fits behind it.
    std::string first = t.dir.file("out/shims");
    // Brings the element to 248 characters, slash included; C: makes it 250. The path before it
    // must be under 248 characters, or the unsigned subtraction wraps.
    first += "/" + std::string(248 - first.size() - 1, 'v');
    std::filesystem::create_directories(first);
    std::string path = first + ":";
    // Numbers from 1000 keep the names equally long. The directories are real but empty, so the
    // search has to pass through each.
    for (int i = 0; path.size() < 600; ++i) {
        std::string dir = t.dir.file("out/version-manager-" + std::to_string(1000 + i));
        std::filesystem::create_directories(dir);
        path += dir + ":";
    }
    path += "/usr/bin:/bin";
    Zek z({}, {{"PATH", path}}, t.dir.file("c"));
    // No drive mapping is passed here, so the expected prompt leaves out the letter.
    ASSERT_TRUE(z.expect(">>"));
    z.type("dos ls\r");
    ASSERT_TRUE(z.expect("marker-of-this-directory"));
    ASSERT_TRUE(z.expect(">>"));
    EXPECT_EQ(z.unread().find("Can't run"), std::string::npos);
    z.bye();
}

TEST(FilesE2E, DosAloneRunsTheShellUntilExit) {
    Tree t;
    // A fixed PS1 gives the child shell a prompt that can be told from the program's own.
    Zek z({}, {{"SHELL", "/bin/sh"}, {"PS1", "child$ "}}, t.dir.file("c"));
    ASSERT_NO_FATAL_FAILURE(z.play({
        {"", "C>>"},
        {"dos\r", "Type \"exit\" at the dos prompt to return to ZEK"},
        {"", "child$ "},
        {"echo from-the-shell > shell.txt; exit\n", "\r\nC>>"},
    }));
    EXPECT_EQ(t.dir.read("c/shell.txt"), "from-the-shell\n");
    z.bye();
}

}  // namespace
