// The script runner: reading by the text rule, placeholders, blocks across
// lines, the search along PATH, results, and the bounds of lines and nesting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "platform/files.h"
#include "shell/interpreter.h"
#include "shell/scripts.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using Files = std::vector<std::pair<std::string, std::string>>;  // name (host, '/'), content

// Runs each test in a fresh directory that is the current directory of drive
// C:, with PATH holding its bin directory.
class ScriptTest : public ZekTest {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/zek-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directory(dir / "bin");
        // The value is copied into saved_path before setenv replaces it, since the pointer from
        // getenv may not outlive that change. An unset PATH is saved as an empty string, and
        // TearDown then sets it to empty.
        const char* path = std::getenv("PATH");
        saved_path = path ? path : "";
        // PATH is replaced rather than extended, so the host's own directories can't supply a
        // script that a case expects to be missing.
        setenv("PATH", (dir / "bin").c_str(), 1);
        start_here();
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(dir);
        drives_reset();
    }
    void start_here() { drives_configure(nullptr, dir.c_str()); }
    // Parent directories are made first, so a name such as "sub/x" needs no setup of its own.
    // Binary mode and std::string keep NUL, CR and Ctrl-Z bytes as given. The temporary stream
    // closes at the end of its statement, so the file is complete before a script runs.
    void write(const std::string& name, const std::string& content) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    void write_all(const Files& files) {
        for (const auto& [name, content] : files) write(name, content);
    }
    // Takes away keys that an earlier case left unread.
    void drain_keys() {
        // Keys are queued with arrival times that may lie ahead of the fake clock, so the clock
        // moves well past them before each read.
        while (fake.keyboard.pending()) {
            fake.clock.advance(1000000000);
            fake.keyboard.read_key();
        }
    }
    fs::path dir;
    std::string saved_path;
};

// One row of the table below. Names in files use '/', while the typed line uses '\\' between
// directories.
struct ScriptCase {
    const char* name;
    Files files;
    const char* line;    // typed at the prompt
    const char* keys;    // answers for yn, a second apart
    std::string screen;  // standard output and standard error, in order
    int result;          // of the typed line
};

// Placeholders take one digit, so $12 with $1 = hello gives hello2, and they are filled in before
// the line is split at semicolons: 'x;echo' turns "echo [$1]" into "echo [x" and "echo]". The top
// bit of each byte is dropped, so \xe5 and \xe3 read as 'e' and 'c'. The search along PATH uses
// only the last part of the name: sub\demo.scr is found as bin/demo.scr.
const ScriptCase script_cases[] = {
    {"placeholders",
     {{"demo.scr", "echo [$1] [$0] [$5] [\\$1] [$12]\n"}},
     "script demo.scr hello world",
     "",
     "[hello] [demo.scr] [] [$1] [hello2]\r\n",
     1},
    {"name_as_typed", {{"demo.scr", "echo $0\n"}}, "script DEMO.SCR", "", "DEMO.SCR\r\n", 1},
    {"argument_with_semicolon",
     {{"demo.scr", "echo [$1]\n"}},
     "script demo.scr 'x;echo'",
     "",
     "[x\r\n]\r\n",
     1},
    {"if_across_lines_true",
     {{"go.scr", "if yn Go?\necho yes\nelse\necho no\nfi\necho after\n"}},
     "script go.scr",
     "y",
     "Go? (y/n) y\r\nyes\r\nafter\r\n",
     1},
    {"if_across_lines_false",
     {{"go.scr", "if yn Go?\necho yes\nelse\necho no\nfi\necho after\n"}},
     "script go.scr",
     "n",
     "Go? (y/n) n\r\nno\r\nafter\r\n",
     1},
    {"while_across_lines_runs_once",
     {{"loop.scr", "while yn More?\necho body\nend\necho done\n"}},
     "script loop.scr",
     "yy",
     "More? (y/n) y\r\nbody\r\ndone\r\n",
     1},
    {"while_across_lines_false",
     {{"loop.scr", "while yn More?\necho body\nend\necho done\n"}},
     "script loop.scr",
     "n",
     "More? (y/n) n\r\ndone\r\n",
     1},
    {"while_within_a_line_repeats",
     {{"loop.scr", "while yn More?; echo body; end\n"}},
     "script loop.scr",
     "yyn",
     "More? (y/n) y\r\nbody\r\nMore? (y/n) y\r\nbody\r\nMore? (y/n) n\r\n",
     0},
    {"last_line_without_newline",
     {{"a.scr", "echo a\necho b"}},
     "script a.scr",
     "",
     "a\r\nb\r\n",
     1},
    {"ctrl_z_ends",
     {{"a.scr",
       "echo a\necho b\x1a"
       "echo c\necho d\n"}},
     "script a.scr",
     "",
     "a\r\nb\r\n",
     1},
    {"nul_cr_and_top_bit",
     {{"a.scr", "ec\0ho a\r\n\xe5\xe3ho b\r\n"s}},
     "script a.scr",
     "",
     "a\r\nb\r\n",
     1},
    {"long_line_in_parts",
     {{"a.scr", "echo " + std::string(295, 'x') + "\necho after\n"}},
     "script a.scr",
     "",
     // 255 characters, then the 45 x that remain: a word too long to name a command.
     std::string(250, 'x') + "\r\nInvalid command\r\nafter\r\n",
     1},
    {"failing_line_does_not_stop",
     {{"a.scr", "nosuch\necho next\n"}},
     "script a.scr",
     "",
     "Invalid command\r\nnext\r\n",
     1},
    {"result_of_last_line",
     {{"ask.scr", "echo asking\nyn Stop?\n"}},
     "if script ask.scr; echo stop; else echo go; fi",
     "n",
     "asking\r\nStop? (y/n) n\r\ngo\r\n",
     1},
    {"empty_file",
     {{"e.scr", ""}},
     "script e.scr",
     "",
     "Invalid command\r\nusage: script FILE [WORD]...\r\n",
     0},
    {"not_found",
     {},
     "script nope.scr",
     "",
     "Input file `nope.scr' not found\r\nInvalid command\r\nusage: script FILE [WORD]...\r\n",
     0},
    {"directory_is_not_a_script",
     {{"sub/x", ""}},
     "script sub",
     "",
     "Input file `sub' not found\r\nInvalid command\r\nusage: script FILE [WORD]...\r\n",
     0},
    {"no_name", {}, "script", "", "no filename specified\r\n", 0},
    {"found_along_path",
     {{"bin/demo.scr", "echo from path $1\n"}},
     "script sub\\demo.scr x",
     "",
     "from path x\r\n",
     1},
    {"name_as_typed_before_path",
     {{"sub/demo.scr", "echo here\n"}, {"bin/demo.scr", "echo path\n"}},
     "script sub\\demo.scr",
     "",
     "here\r\n",
     1},
    {"script_runs_script",
     {{"outer.scr", "echo outer $1\nscript inner.scr $1$1\necho outer again\n"},
      {"inner.scr", "echo inner $1\n"}},
     "script outer.scr a",
     "",
     "outer a\r\ninner aa\r\nouter again\r\n",
     1},
    {"alias_defined_in_script",
     {{"def.scr", "alias g echo $1 \\$1\n"}},
     "script def.scr first; alias g; g second",
     "",
     "g => echo first $1\r\nfirst second\r\n",
     1},
};

TEST_F(ScriptTest, Cases) {
    for (const auto& c : script_cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        fs::remove_all(dir);
        // The whole directory was just removed, so bin is made again; PATH still names it.
        fs::create_directories(dir / "bin");
        start_here();
        write_all(c.files);
        fake.screen.reset();
        // Unread keys would answer the next case's question: while_across_lines_runs_once is given
        // "yy" but asks once, leaving a 'y' behind.
        drain_keys();
        type_answers(c.keys);
        expect_ran(run(c.line), c.result, c.screen);
    }
}

// Calls run_script directly to tell its three results apart: the last line's own result (1 or 0),
// -1 when the file is empty or not found, and 0 when no name is given. The typed cases above print
// the usage text where -1 is returned here, but not for a missing name.
TEST_F(ScriptTest, RunScriptResults) {
    write("yes.scr", "rem\n");
    write("no.scr", "yn\n");
    write("empty.scr", "");
    char yes[] = "yes.scr", no[] = "no.scr", empty[] = "empty.scr", missing[] = "missing.scr";
    char* v_yes[] = {yes, nullptr};
    char* v_no[] = {no, nullptr};
    char* v_empty[] = {empty, nullptr};
    char* v_missing[] = {missing, nullptr};
    EXPECT_EQ(run_script(1, v_yes), 1);
    // The key is set to arrive a second after now, so it comes once the question is being asked.
    fake.keyboard.type("n", fake.clock.now() + 1000000);
    EXPECT_EQ(run_script(1, v_no), 0);
    EXPECT_EQ(run_script(1, v_empty), -1);
    EXPECT_EQ(run_script(1, v_missing), -1);
    // The count decides, not the array: with 0 words the name in v_missing isn't looked up, or the
    // result would be -1.
    EXPECT_EQ(run_script(0, v_missing), 0);
}

// The answer 'n' leaves the block in its skipping state when the script ends. The state carries
// over to the prompt: the next typed line prints nothing, and the typed fi closes the block so
// that the echo after it runs.
TEST_F(ScriptTest, BlockLeftOpenStaysOpen) {
    write("open.scr", "if yn Go?\n");
    fake.keyboard.type("n", fake.clock.now() + 1000000);  // after the question
    run("script open.scr");
    EXPECT_EQ(flow_depth(), 1);
    run("echo skipped");
    run("fi; echo runs");
    EXPECT_EQ(out(), "Go? (y/n) n\r\nruns\r\n");
}

TEST_F(ScriptTest, LinesOfThousandsAndBinaryBytes) {
    std::string binary;
    // 7919 is odd, so each run of 256 steps gives every byte value once, and 4096 bytes hold each
    // value 16 times, the same on every run.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) % 256);
    // Both 0x1a and 0x9a read as Ctrl-Z once the top bit is dropped, and would end the script
    // early. Without them the reader gets through all the remaining 4064 bytes.
    std::string ctrl_z_free;
    for (char c : binary)
        if ((c & 0x7f) != 0x1a) ctrl_z_free += c;
    const Files files[] = {
        {{"a.scr", "rem " + std::string(5000, 'y') + "\n"}},
        {{"a.scr", std::string(5000, ';') + "\n"}},
        {{"a.scr", ctrl_z_free}},
    };
    for (const auto& f : files) {
        reset_all_state();
        start_here();
        write_all(f);
        // Neither result nor output is checked here, only that the prompt still works afterwards.
        run("script a.scr");
        fake.screen.reset();
        EXPECT_EQ(run("echo usable"), 1);
        EXPECT_EQ(fake.screen.all, "usable\r\n");
    }
}

TEST_F(ScriptTest, ExpandedLineBoundedAt255) {
    // "echo " and the word make 255 characters; one more is too long.
    write("fit.scr", "echo $1\necho next\n");
    // "echo " is 5 characters, so 250 more reach exactly 255 and the added 'g' makes 256.
    std::string name = "fit.scr", fits(250, 'f'), too_long = fits + "g";
    char* fitting[] = {name.data(), fits.data(), nullptr};
    char* outgrowing[] = {name.data(), too_long.data(), nullptr};
    EXPECT_EQ(run_script(2, fitting), 1);
    EXPECT_EQ(fake.screen.all, fits + "\r\nnext\r\n");
    fake.screen.reset();
    // The line that grows too long is dropped whole, not cut, and the script goes on; the 1 comes
    // from "echo next".
    EXPECT_EQ(run_script(2, outgrowing), 1);
    EXPECT_EQ(fake.screen.all,
              "Script fit.scr: line longer than 255 characters with its arguments\r\nnext\r\n");

    // The line is short in the file but grows to 5 + 10 * 30 = 305 characters. It is the only
    // line, so its failure is the script's result, 0.
    write("many.scr", "echo $1$1$1$1$1$1$1$1$1$1\n");
    fake.screen.reset();
    EXPECT_EQ(run("script many.scr " + std::string(30, 'm')), 0);
    EXPECT_EQ(fake.screen.all,
              "Script many.scr: line longer than 255 characters with its arguments\r\n");
}

TEST_F(ScriptTest, SelfRunningScriptsEndAtTheDepthBound) {
    const char* texts[] = {
        "script self.scr\n",
        "echo level\nscript self.scr\n",
        // Two calls per line: without the bound the runs would double per level.
        "script self.scr; script self.scr\nscript self.scr\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        reset_all_state();
        start_here();
        write("self.scr", text);
        fake.screen.reset();
        run("script self.scr");
        EXPECT_NE(err().find("Script self.scr: nested deeper than 16 scripts\r\n"),
                  std::string::npos);
        // One message in all means that reaching the bound ends every level, not just the
        // innermost; otherwise the outer scripts would go on to their remaining calls and report
        // again.
        EXPECT_EQ(count("nested deeper"), 1u);
        EXPECT_LE(count("level"), 16u);
        fake.screen.reset();
        // A fresh script must run normally after the refusal, which shows that the nesting count
        // and the stop don't linger.
        write("ok.scr", "echo fine\n");
        EXPECT_EQ(run("script ok.scr"), 1);
        EXPECT_EQ(fake.screen.all, "fine\r\n");
    }
}

// The longest chain allowed: s0 up to the one before last each call the next, and the last prints,
// so exactly SCRIPT_DEPTH_MAX scripts are open at once. An off-by-one in the bound would refuse
// the last.
TEST_F(ScriptTest, DeepButFiniteChainRuns) {
    for (int i = 0; i < SCRIPT_DEPTH_MAX - 1; ++i)
        write("s" + std::to_string(i) + ".scr", "script s" + std::to_string(i + 1) + ".scr\n");
    write("s" + std::to_string(SCRIPT_DEPTH_MAX - 1) + ".scr", "echo bottom\n");
    EXPECT_EQ(run("script s0.scr"), 1);
    EXPECT_EQ(fake.screen.all, "bottom\r\n");
}

TEST_F(ScriptTest, UnreadableScriptIsNotFound) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write("locked.scr", "echo secret\n");
    // With mode 0 the file exists but can't be opened, and the output is the same as for a missing
    // one. TearDown can still delete it, since that depends on the directory's permissions.
    chmod((dir / "locked.scr").c_str(), 0);
    run("script locked.scr");
    EXPECT_EQ(fake.screen.all,
              "Input file `locked.scr' not found\r\nInvalid command\r\n"
              "usage: script FILE [WORD]...\r\n");
}

}  // namespace
}  // namespace zek
