// Confined opens against a local process that plants links or swaps names
// for links while the program works: a real temporary tree, a racing thread,
// and every open path run hundreds of times. Each test runs twice: with
// openat2, and walking name by name as on a kernel without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "files_tree.h"
#include "platform/files.h"
#include "platform/files_resolve.h"

namespace zek {
namespace {

constexpr int RACE_ROUNDS = 400;

// Swaps two names of the tree, as fast as it can, until it is destroyed.
class Swapper {
  public:
    Swapper(const std::string& a, const std::string& b) : a_(a), b_(b) {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0)
                    ++swaps_;
            }
        });
        while (swaps_ < 2) std::this_thread::yield();  // the race is on before the first open
    }
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

class FilesBeneath : public FilesTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        beneath_use_openat2(GetParam());
        write("out/secret.txt", "secret");
    }
    // Creates or overwrites the file as a receive does.
    void receive(const char* path) {
        if (HostFile* f = file_create(path)) {
            file_write(f, "pwned", 5);
            file_close(f);
        }
    }
};

TEST_P(FilesBeneath, FileSwappedForLinkIsNeverReadOrWrittenOutside) {
    write("c/victim", "inside");
    link(host("out/secret.txt"), "c/swap");
    Swapper swapper(host("c/victim"), host("c/swap"));
    for (int i = 0; i < RACE_ROUNDS; ++i) {
        std::string got = read_all("victim");
        ASSERT_TRUE(got == "inside" || got == "<none>") << "round " << i << ": " << got;
    }
    for (int i = 0; i < RACE_ROUNDS; ++i) {
        receive("victim");
        ASSERT_EQ(read("out/secret.txt"), "secret") << "round " << i;
    }
}

TEST_P(FilesBeneath, NewNameRacedByPlantedLinkIsNeverCreatedOutside) {
    std::atomic<bool> stop{false};
    std::thread planter([&] {
        std::string name = host("c/fresh"), target = host("out/created");
        while (!stop) {
            symlink(target.c_str(), name.c_str());
            unlink(name.c_str());
        }
    });
    for (int i = 0; i < RACE_ROUNDS && !exists("out/created"); ++i) receive("fresh");
    stop = true;
    planter.join();
    EXPECT_FALSE(exists("out/created"));
}

TEST_P(FilesBeneath, DirectorySwappedForLinkIsNeverEntered) {
    write("c/sub/secret.txt", "inside");
    write("out/only-outside.txt", "o");
    link(host("out"), "c/swap");
    Swapper swapper(host("c/sub"), host("c/swap"));
    for (int i = 0; i < RACE_ROUNDS; ++i) {
        ASSERT_NE(read_all("sub\\secret.txt"), "secret") << "round " << i;
        receive("sub\\secret.txt");
        ASSERT_EQ(read("out/secret.txt"), "secret") << "round " << i;
        ASSERT_EQ(search("sub\\*.*").count("only-outside.txt"), 0u) << "round " << i;
        if (dir_change("sub")) {
            ASSERT_NE(read_all("secret.txt"), "secret") << "round " << i;
            ASSERT_TRUE(dir_change("\\"));
        }
    }
}

TEST_P(FilesBeneath, DeleteThroughSwappedLinkStaysInside) {
    write("c/real/victim.txt", "inside");
    write("out/victim.txt", "outside");
    link("real", "c/sub");
    link(host("out"), "c/swap");
    Swapper swapper(host("c/sub"), host("c/swap"));
    for (int i = 0; i < RACE_ROUNDS; ++i) {
        file_delete("sub\\victim.txt");
        ASSERT_TRUE(exists("out/victim.txt")) << "round " << i;
        if (!exists("c/real/victim.txt")) write("c/real/victim.txt", "inside");
    }
}

// Links planted before the command: what leads inside is followed, what
// leads outside is as good as missing, for every kind of use.
TEST_P(FilesBeneath, PlantedLinksForEveryUse) {
    write("c/sub/in.txt", "inside");
    write("out/x.txt", "outside");
    link(host("out"), "c/escape");                    // a host path outside
    link("../out", "c/up");                           // climbs out
    link(host("c/sub"), "c/abs_in");                  // a host path inside
    link("sub/in.txt", "c/rel_in");                   // relative, inside
    link("abs_in/../rel_in", "c/chain");              // through other links, still inside
    link(host("c/sub/../../out/x.txt"), "c/dotted");  // inside by its start only
    link(host("out/x.txt"), "c/sub/out.lnk");
    struct Case {
        const char* path;
        const char* content;  // what reading it gives
    };
    const Case cases[] = {
        {"escape\\x.txt", "<none>"}, {"up\\x.txt", "<none>"},      {"dotted", "<none>"},
        {"sub\\out.lnk", "<none>"},  {"abs_in\\in.txt", "inside"}, {"rel_in", "inside"},
        {"chain", "inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read_all(c.path), c.content);
    }
    // Delete: neither through a link leading outside nor of one.
    EXPECT_FALSE(file_delete("escape\\x.txt"));
    EXPECT_FALSE(file_delete("up\\x.txt"));
    EXPECT_FALSE(file_delete("sub\\out.lnk"));
    EXPECT_TRUE(exists("c/sub/out.lnk"));
    EXPECT_EQ(read("out/x.txt"), "outside");
    // Search: nothing outside is listed, and a link shows only when it leads inside.
    EXPECT_TRUE(search("escape\\*.*").empty());
    EXPECT_TRUE(search("up\\*.*").empty());
    EXPECT_EQ(search("abs_in\\*.*"), (std::set<std::string>{".", "..", "in.txt"}));  // no out.lnk
    EXPECT_EQ(search("*.*"), (std::set<std::string>{"abs_in", "chain", "rel_in", "sub"}));
    // cd: only into what lies inside; ".." from a linked directory goes by name.
    EXPECT_FALSE(dir_change("escape"));
    EXPECT_FALSE(dir_change("up"));
    ASSERT_TRUE(dir_change("abs_in"));
    EXPECT_EQ(read_all("in.txt"), "inside");
    EXPECT_EQ(read_all("..\\rel_in"), "inside");
    // Writing: never through a link outside, nor one leading nowhere.
    link(host("out/new.txt"), "c/dangling_out");
    link("nothing-here", "c/dangling_in");
    receive("\\dangling_out");
    receive("\\dangling_in");
    receive("\\escape\\new.txt");
    EXPECT_FALSE(exists("out/new.txt"));
    EXPECT_FALSE(exists("c/nothing-here"));
}

// The current directory is kept by name: once it is swapped for a link that
// leads outside, nothing reached from it lies outside.
TEST_P(FilesBeneath, CurrentDirectoryReplacedByLink) {
    write("c/sub/in.txt", "inside");
    write("out/in.txt", "outside");
    ASSERT_TRUE(dir_change("sub"));
    ASSERT_EQ(::rename(host("c/sub").c_str(), host("c/parked").c_str()), 0);
    link(host("out"), "c/sub");
    EXPECT_EQ(read_all("in.txt"), "<none>");
    EXPECT_TRUE(search("*.*").empty());
    EXPECT_FALSE(file_delete("in.txt"));
    receive("in.txt");
    receive("new.txt");
    EXPECT_FALSE(dir_change("."));
    EXPECT_FALSE(dir_exists("."));
    EXPECT_EQ(read("out/in.txt"), "outside");
    EXPECT_FALSE(exists("out/new.txt"));
    ASSERT_TRUE(dir_change("\\parked"));
    EXPECT_EQ(read_all("in.txt"), "inside");
}

INSTANTIATE_TEST_SUITE_P(Opens, FilesBeneath, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Openat2") : std::string("NameByName");
                         });

}  // namespace
}  // namespace zek
