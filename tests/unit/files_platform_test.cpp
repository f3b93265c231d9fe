// The host file services behind DOS paths: drives, confinement, the
// case-insensitive fallback, searches, attributes, times, reading and writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

#include "files_tree.h"
#include "platform/files.h"

namespace zek {
namespace {

// Checks the host file services from both sides: a test builds files and links in a temporary
// tree, acts on them through DOS paths, then compares the answers with what the tree really holds.
// Helpers such as write, link and read take names below the temporary root, while read_all, search
// and the service calls take paths on the mapped drives, so "out/secret.txt" means different
// places to each. The fixture starts with C: current; tests that need other drives configure them
// again before anything else. Drive settings outlive a single call, which is why the fixture
// resets them after each test.
class FilesPlatform : public FilesTest {};

TEST_F(FilesPlatform, ConfinedDriveCannotBeLeft) {
    write("c/in.txt", "inside");
    write("out/secret.txt", "secret");
    mkdir("c/sub");
    link(host("out"), "c/escape");
    link(host("out/secret.txt"), "c/secret.lnk");
    // This link has an absolute host target but ends inside C:, so it must still open: what counts
    // is where a link leads, not that it is one.
    link(host("c/in.txt"), "c/sub/good.lnk");
    link("../../out/secret.txt", "c/sub/rel.lnk");
    const char* escapes[] = {
        "..\\out\\secret.txt",
        "\\..\\out\\secret.txt",
        "sub\\..\\..\\..\\out\\secret.txt",
        "escape\\secret.txt",
        "secret.lnk",
        "sub\\rel.lnk",
        "../out/secret.txt",
        "/../../out/secret.txt",
    };
    for (const char* path : escapes) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read_all(path, false), "<none>");
        EXPECT_EQ(file_create(path), nullptr);
        EXPECT_FALSE(file_delete(path));
    }
    EXPECT_EQ(read_all("out/secret.txt", false), "<none>");  // no "out" on C:
    // Read straight from the host, this shows that none of the refused creates emptied the file
    // and none of the refused deletes removed it.
    EXPECT_EQ(read("out/secret.txt"), "secret");
    // ".." stops at the root, as on DOS.
    EXPECT_EQ(read_all("..\\..\\in.txt", false), "inside");
    EXPECT_EQ(read_all("sub\\good.lnk", false), "inside");
    EXPECT_FALSE(dir_change("escape"));
    EXPECT_FALSE(dir_change(host("out").c_str()));
    ASSERT_TRUE(dir_change("sub"));
    // One level below the root, the surplus ".." steps are absorbed and the change still succeeds.
    // The search at the end relies on being back at the root.
    ASSERT_TRUE(dir_change("..\\..\\.."));
    char dir[64];
    // Drives are numbered from 0 for A:, so 2 is C:. The directory comes back without a leading
    // backslash, which makes the root an empty string.
    ASSERT_TRUE(drive_directory(2, dir, sizeof dir));
    EXPECT_STREQ(dir, "");
    // Searches do not show what leads outside.
    EXPECT_EQ(search("*.*", 0xFF), (std::set<std::string>{"in.txt", "sub"}));
}

TEST_F(FilesPlatform, DefaultDriveIsTheWholeHost) {
    drives_configure(nullptr, host("c").c_str());
    write("c/a.txt", "A");
    // The count reaches up to the highest mapped drive rather than counting the mapped ones: C: is
    // number 2, so the answer is 3.
    EXPECT_EQ(drive_count(), 3);
    EXPECT_EQ(drive_current(), 2);
    char dir[512];
    ASSERT_TRUE(drive_directory(2, dir, sizeof dir));
    // Dropping the first slash and turning the others gives the DOS form: /tmp/x/c is expected as
    // tmp\x\c.
    std::string expect = host("c").substr(1);
    for (char& c : expect)
        if (c == '/') c = '\\';
    EXPECT_EQ(dir, expect);
    EXPECT_EQ(read_all("a.txt", false), "A");
    EXPECT_EQ(read_all(host("c/a.txt").c_str(), false), "A");  // a host path reads as a DOS path
    EXPECT_EQ(read_all(("C:" + host("c/a.txt")).c_str(), false), "A");
    EXPECT_FALSE(drive_is_mapped(3));
}

// On a drive that is the whole host, a fence keeps writes inside the
// directory current when it was set: creates, replacements and deletes
// outside it (also through a link) are refused; reads are not bounded.
TEST_F(FilesPlatform, FenceKeepsWritesInTheStartDirectory) {
    drives_configure(nullptr, host("c").c_str());
    mkdir("c/sub");
    write("c/in.txt", "in");
    write("out/victim.txt", "keep");
    link(host("out/victim.txt"), "c/victim.lnk");
    link(host("out"), "c/out.lnk");
    drives_fence_writes(true);
    // Only the leading slash is swapped for a backslash; the remaining ones can stay, since DOS
    // paths here accept both separators.
    const std::string outside = "\\" + host("out/new.txt").substr(1);
    const std::string victim = "\\" + host("out/victim.txt").substr(1);
    // The list covers a new file and an existing one by full path, a climb with "..", a link to a
    // file and a link to a directory.
    for (const std::string& path : {outside, victim, std::string("..\\out\\new.txt"),
                                    std::string("victim.lnk"), std::string("out.lnk\\new.txt")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(file_create(path.c_str()), nullptr);
        EXPECT_FALSE(file_delete(path.c_str()));
        EXPECT_FALSE(file_may_replace(path.c_str()));
    }
    EXPECT_FALSE(exists("out/new.txt"));
    EXPECT_EQ(read("out/victim.txt"), "keep");
    EXPECT_EQ(read_all(victim.c_str(), false), "keep");  // reading is as before
    HostFile* f = file_create("sub\\up.txt");
    ASSERT_NE(f, nullptr);
    file_close(f);
    EXPECT_TRUE(file_delete("in.txt"));
    drives_fence_writes(false);
    // The same path that was refused above now works, so the refusal came from the fence and not
    // from the path itself.
    f = file_create(outside.c_str());
    ASSERT_NE(f, nullptr);
    file_close(f);
}

// What is written is never left runnable, a file that was replaced included.
TEST_F(FilesPlatform, WrittenFilesLoseTheirExecBits) {
    drives_configure(nullptr, host("c").c_str());
    write("c/tool", "#!/bin/sh\n");
    chmod(host("c/tool").c_str(), 0755);
    HostFile* f = file_create("tool");
    ASSERT_NE(f, nullptr);
    file_close(f);
    struct stat st {};
    ASSERT_EQ(stat(host("c/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

// Host mode's places: the current drive and directories as they were marked.
TEST_F(FilesPlatform, MarkedPlacesComeBack) {
    drives_configure(nullptr, host("c").c_str());
    mkdir("c/sub");
    char before[256], after[256];
    ASSERT_TRUE(drive_directory(2, before, sizeof before));
    drives_mark_places();
    ASSERT_TRUE(dir_change("sub"));
    drives_back_to_marked_places();
    ASSERT_TRUE(drive_directory(2, after, sizeof after));
    EXPECT_STREQ(after, before);
}

TEST_F(FilesPlatform, MappingAndLogicalDrives) {
    // The drive letter may be in lower case. The start directory is the one mapped as E:, so E:
    // (4) becomes the current drive.
    map("b=" + host("c") + ";E=" + host("d") + ";F=" + host("nowhere"), host("d"));
    EXPECT_EQ(drive_count(), 5);  // F: cannot be reached and stays unmapped
    EXPECT_EQ(drive_current(), 4);
    // Number 2 lies in the gap between B: and E:, and 5 is the unreachable F:. A failed selection
    // must leave the current drive alone.
    EXPECT_FALSE(drive_select(2));
    EXPECT_FALSE(drive_select(5));
    EXPECT_EQ(drive_current(), 4);
    EXPECT_TRUE(drive_select(1));
    // Outside every drive, the program starts at the lowest drive's root.
    map("D=" + host("d"), host("out"));
    EXPECT_EQ(drive_current(), 3);
}

TEST_F(FilesPlatform, NamesFoundIgnoringCase) {
    write("c/Sub/ReadMe.TXT", "hello");
    // The pair needs a host file system that tells case apart; otherwise the second write would
    // replace the first.
    write("c/twin/a.txt", "lower");
    write("c/twin/A.TXT", "upper");
    EXPECT_EQ(read_all("sub\\readme.txt", false), "hello");
    EXPECT_EQ(read_all("SUB/README.TXT", false), "hello");
    EXPECT_EQ(read_all("twin\\a.txt", false), "lower");   // as given first
    EXPECT_EQ(read_all("twin\\A.txt", false), "<none>");  // two entries equal it ignoring case
    // A new file gets its name as given, in the directory found ignoring case.
    HostFile* f = file_create("SUB\\New.Dat");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(file_write(f, "xyz", 3));
    EXPECT_TRUE(file_close(f));
    EXPECT_EQ(read("c/Sub/New.Dat"), "xyz");
    EXPECT_EQ(file_create("nodir\\x.txt"), nullptr);
}

TEST_F(FilesPlatform, TextRule) {
    // The explicit length carries the string past its NUL byte. The literal is split after \x1a
    // because the "af" that follows would be read as more hex digits. Text reading drops the CR
    // and the NUL, turns 0xC1 into 0x41 ("A") by clearing the top bit, and ends at 0x1A.
    write("c/t.txt", std::string("a\r\nb\0c\xc1\x1a"
                                 "after",
                                 11));
    EXPECT_EQ(read_all("t.txt", true), "a\nbcA");
    write("c/z.txt", "x\x9ay");  // 0x9A is Ctrl-Z once the top bit is cleared
    EXPECT_EQ(read_all("z.txt", true), "x");
    write("c/bin.dat", std::string("\0\r\x1a\xff", 4));
    // The 0xFF byte must arrive as 255: read_all stops at the first negative value, so a
    // sign-extended byte would look like the end of the file.
    EXPECT_EQ(read_all("bin.dat", false), std::string("\0\r\x1a\xff", 4));
}

TEST_F(FilesPlatform, LargeWritesAndReads) {
    std::string data;
    // Steps of 7 run through all 256 byte values before repeating, so neighbouring 128-byte pieces
    // differ and a lost or swapped piece shows.
    for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7);
    HostFile* f = file_create("big.bin");
    ASSERT_NE(f, nullptr);
    // 5000 bytes make 39 full pieces and a last one of 8, so closing must also store a partly
    // filled piece.
    for (std::size_t i = 0; i < data.size(); i += 128)
        file_write(f, data.data() + i, std::min<std::size_t>(128, data.size() - i));
    EXPECT_TRUE(file_close(f));
    EXPECT_EQ(read("c/big.bin"), data);
    f = file_open_read("big.bin");
    char buf[700];
    std::string back;
    // Taking one byte singly before the block reads checks that both calls move the same position;
    // the loop then has 4999 bytes left, seven full buffers and 99 bytes.
    EXPECT_EQ(file_getc(f), static_cast<unsigned char>(data[0]));
    back += data[0];
    for (long n; (n = file_read(f, buf, sizeof buf)) > 0;)
        back.append(buf, static_cast<std::size_t>(n));
    file_close(f);
    EXPECT_EQ(back, data);
    // Append adds at the end.
    f = file_open_append("big.bin");
    file_write(f, "END", 3);
    file_close(f);
    EXPECT_EQ(read("c/big.bin"), data + "END");
}

TEST_F(FilesPlatform, OnlyRegularFilesOpen) {
    mkdir("c/dir");
    mkfifo(host("c/pipe").c_str(), 0666);
    EXPECT_EQ(file_open_read("dir"), nullptr);
    EXPECT_EQ(file_open_read("pipe"), nullptr);  // would block the program
    EXPECT_EQ(file_create("pipe"), nullptr);
    EXPECT_EQ(file_create("dir"), nullptr);
    // This path names the drive's root and has no file name to create.
    EXPECT_EQ(file_create("c:\\"), nullptr);
}

TEST_F(FilesPlatform, DeleteRefusesReadOnly) {
    write("c/ro.txt", "x");
    write("c/rw.txt", "x");
    mkdir("c/dir");
    // The host lets a file be removed when its directory is writable, whatever the file's own
    // mode, so the refusal has to come from file_delete.
    chmod("c/ro.txt", 0444);
    EXPECT_FALSE(file_delete("ro.txt"));
    EXPECT_TRUE(exists("c/ro.txt"));
    EXPECT_TRUE(file_delete("RW.TXT"));
    EXPECT_FALSE(exists("c/rw.txt"));
    EXPECT_FALSE(file_delete("dir"));
    EXPECT_FALSE(file_delete("none"));
}

TEST_F(FilesPlatform, WildcardRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A pattern ending in ".*" also accepts a name with no extension, "*." accepts only names
    // without a dot, and "?" stands for exactly one character. Stars may appear anywhere and more
    // than once, and case is ignored.
    const Case cases[] = {
        {"*.*", "readme", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"*.c", "x.c", true},
        {"*.c", "x.C", true},
        {"*.c", "x.cc", false},
        {"?.c", "ab.c", false},
        {"??.c", "ab.c", true},
        {"a*", "ABC", true},
        {"x.*", "x", true},
        {"x.*", "x.txt", true},
        {"x.*", "xy.txt", false},
        {"*.", "makefile", true},
        {"*.", "a.c", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*", "anything.at.all", true},
        {"long-name*.txt", "Long-Name Of It.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match);
    }
}

TEST_F(FilesPlatform, SearchAttributes) {
    write("c/sub/file.txt", "12345");
    write("c/sub/.hidden", "h");
    write("c/sub/ro.txt", "r");
    chmod("c/sub/ro.txt", 0444);
    mkdir("c/sub/inner");
    mkfifo(host("c/sub/pipe").c_str(), 0666);
    // Attributes 0 still shows read-only files; 0x10 adds directories with the dot entries, and
    // 0xFF adds hidden names and the pipe as well.
    EXPECT_EQ(search("sub\\*.*", 0), (std::set<std::string>{"file.txt", "ro.txt"}));
    EXPECT_EQ(search("sub\\*.*", 0x10),
              (std::set<std::string>{".", "..", "file.txt", "inner", "ro.txt"}));
    EXPECT_EQ(search("sub\\*.*", 0xFF),
              (std::set<std::string>{".", "..", ".hidden", "file.txt", "inner", "pipe", "ro.txt"}));
    // . and .. only below a drive's root.
    EXPECT_EQ(search("*.*", 0xFF), (std::set<std::string>{"sub"}));
    EXPECT_TRUE(search("nosuch\\*.*", 0xFF).empty());
    EXPECT_TRUE(search("sub\\*.zzz", 0xFF).empty());

    DirSearch s;
    DosEntry e;
    std::map<std::string, int> attr;
    std::map<std::string, std::uint64_t> size;
    // The search state filled by find_first carries the position for find_next, so the same object
    // must be passed to both.
    for (bool ok = find_first(s, "SUB\\*.*", 0xFF, e); ok; ok = find_next(s, e)) {
        attr[e.name] = e.attribute;
        size[e.name] = e.size;
    }
    // A name the search missed would be added to the map here as 0 and fail the comparison.
    EXPECT_EQ(attr["file.txt"], ATTR_ARCHIVE);
    EXPECT_EQ(attr["ro.txt"], ATTR_ARCHIVE | ATTR_READ_ONLY);
    EXPECT_EQ(attr[".hidden"], ATTR_ARCHIVE | ATTR_HIDDEN);
    EXPECT_EQ(attr["inner"], ATTR_DIRECTORY);
    EXPECT_EQ(attr["."], ATTR_DIRECTORY);
    EXPECT_EQ(attr[".."], ATTR_DIRECTORY);
    EXPECT_EQ(attr["pipe"], ATTR_SYSTEM);
    EXPECT_EQ(size["file.txt"], 5u);
}

TEST_F(FilesPlatform, PackedTimes) {
    write("c/t.txt", "x");
    touch("c/t.txt", 1985, 3, 5, 14, 30, 5);
    DirSearch s;
    DosEntry e;
    ASSERT_TRUE(find_first(s, "t.txt", 0, e));
    // The year since 1980 sits above bit 9, the month above bit 5 and the day below: 2560 + 96 + 5
    // = 2661.
    EXPECT_EQ(e.date, ((1985 - 1980) << 9) | (3 << 5) | 5);
    // Seconds are stored in units of two, so 5 seconds becomes 2 and the odd second is lost.
    EXPECT_EQ(e.time, (14 << 11) | (30 << 5) | 2);
    std::uint16_t t, d;
    // The packed year cannot go below 1980, so earlier times are raised to midnight on 1 January
    // 1980.
    dos_time_date(0, t, d);  // 1970 reads as 1980
    EXPECT_EQ(d, (1 << 5) | 1);
    EXPECT_EQ(t, 0);
}

TEST_F(FilesPlatform, FreeSpace) {
    EXPECT_GT(disk_free(2), 0);
    // An unmapped drive answers -1, which keeps it apart from a full disk with 0 bytes free.
    EXPECT_EQ(disk_free(7), -1);
}

}  // namespace
}  // namespace zek
