// The command line read into what it asks for: the line, its speed, --serve,
// the script's word, and the faults that end the start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/options.h"

namespace zek {
namespace {

// Words beginning /dev/ or tcp: name lines here.
bool test_names_line(const char* word) {
    // Compares prefixes only. "pty:/tmp/x" is not a line by this rule, so the case that passes it
    // with -l shows that -l takes its value without asking here.
    return std::strncmp(word, "/dev/", 5) == 0 || std::strncmp(word, "tcp:", 4) == 0;
}

// Puts the program's name in front, so the words count from 1 in the `script` index. The strings
// and the pointers to them are static: they outlive the call, but the next call replaces them.
CommandLine parse(std::vector<std::string> words) {
    words.insert(words.begin(), "zek");
    static std::vector<std::string> kept;
    kept = words;
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& w : kept) argv.push_back(w.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(kept.size()), argv.data(), test_names_line);
}

// The words after the program's name and the values expected from them.
struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string line;
    unsigned baud;
    int script;  // index of the script's word; the number of words + 1 for none
    bool opt_p;
    std::string unknown;
};

TEST(CommandLineTest, ReadsLineSpeedScriptAndLetters) {
    // Scanning stops at the script's word, so the -b after "s.zek" is no option lacking its rate.
    // Without a script the index is one past the last word: "-b9600" and "/dev/x" give 3. In
    // "-xPq" the P sets opt_p, as letters count in either case, while x and q are gathered as
    // unknown.
    const Case cases[] = {
        {"nothing", {}, "", 0, 1, false, ""},
        {"lone script", {"s.zek", "-b"}, "", 0, 1, false, ""},
        {"device word", {"/dev/ttyS0"}, "/dev/ttyS0", 0, 2, false, ""},
        {"device then script", {"/dev/ttyS0", "s.zek", "w"}, "/dev/ttyS0", 0, 2, false, ""},
        {"tcp form", {"tcp:h:23"}, "tcp:h:23", 0, 2, false, ""},
        {"letters and -l", {"-pl", "/dev/x", "s.zek"}, "/dev/x", 0, 3, true, ""},
        {"-l attached", {"-l/dev/x"}, "/dev/x", 0, 2, false, ""},
        {"-b attached", {"-b9600", "/dev/x"}, "/dev/x", 9600, 3, false, ""},
        {"long forms", {"--line=tcp:h:1", "--baud", "57600"}, "tcp:h:1", 57600, 4, false, ""},
        {"-l names any line", {"-l", "pty:/tmp/x", "s.zek"}, "pty:/tmp/x", 0, 3, false, ""},
        {"unknown letters go on", {"-xPq", "s.zek"}, "", 0, 2, true, "xq"},
        {"double dash ends options", {"--", "-s.zek"}, "", 0, 2, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLine got = parse(c.words);
        EXPECT_EQ(got.fault, "");
        EXPECT_EQ(got.line, c.line);
        EXPECT_EQ(got.baud, c.baud);
        EXPECT_EQ(got.script, c.script);
        EXPECT_EQ(got.letters.opt_p, c.opt_p);
        EXPECT_EQ(got.unknown_letters, c.unknown);
    }
}

TEST(CommandLineTest, ServeTakesEveryWordAsTheScripts) {
    // The words have indexes 1 to 4. While serving, "/dev/ttyS0" is not taken as the line, so it
    // becomes the script's word at 3.
    CommandLine got = parse({"--serve=raw", "-r", "/dev/ttyS0", "w"});
    EXPECT_EQ(got.fault, "");
    EXPECT_EQ(got.serve, ServeMode::raw);
    EXPECT_EQ(got.line, "");
    EXPECT_EQ(got.script, 3);
    EXPECT_TRUE(got.letters.opt_r);
    EXPECT_EQ(parse({"--serve"}).serve, ServeMode::telnet);
}

TEST(CommandLineTest, FaultsNameTheWordAndNoScript) {
    // Rates 49 and 4000001 lie just outside the range of 50 to 4000000. In "-pl" the l needs a
    // value and no word follows.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-b"},
        {"-b", "fast"},
        {"-b", "49"},
        {"--baud=4000001"},
        {"--line"},
        {"--line="},
        {"-pl"},
        {"--help=x"},
        {"--serve=ssh"},
        {"--serve", "-l", "x"},
        {"-l", "/dev/a", "/dev/b"},
        {"-p", "--add-caller", "ann"},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(::testing::PrintToString(words));
        CommandLine got = parse(words);
        EXPECT_NE(got.fault, "");
        // A fault leaves the index one past the last word, so no word can be run as a script by
        // mistake.
        EXPECT_EQ(got.script, static_cast<int>(words.size()) + 1);
        EXPECT_EQ(got.baud, 0u);
    }
    EXPECT_EQ(parse({"--bogus"}).fault, "unknown option --bogus");
    EXPECT_EQ(parse({"-b", "fast"}).fault, "option -b takes a RATE of 50 to 4000000, not 'fast'");
}

TEST(CommandLineTest, HelpAndVersionBeforeAFault) {
    EXPECT_TRUE(parse({"-P", "--help"}).help);
    // The request comes before the faulty word and still counts.
    EXPECT_TRUE(parse({"--version", "--bogus"}).version);
    EXPECT_FALSE(parse({"s.zek", "--help"}).help) << "the script's word";
}

}  // namespace
}  // namespace zek
