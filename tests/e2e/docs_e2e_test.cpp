// What a new user meets before the first prompt and after a build: --help and
// --version, the manual page (clean for the man tools, naming every command
// the program knows), and the installed tree and Debian package.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::TempDir;
using e2e::Zek;

struct Ran {
    int status = -1;     // the exit status, or -1 when the command did not end normally
    std::string output;  // what it wrote on the stream that was read
};

// Runs a shell command line and reads its standard output.
Ran run(const std::string& command) {
    Ran r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int status = pclose(p);
    if (status != -1 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

bool have(const std::string& tool) {
    return run("command -v " + tool + " >/dev/null").status == 0;
}

std::string shell_word(const std::string& path) {
    return "'" + path + "'";
}

const std::string PROGRAM = shell_word(ZEK_BINARY);
const fs::path SOURCE_TREE = fs::path(__FILE__).parent_path().parent_path().parent_path();
const std::string MANUAL = (SOURCE_TREE / "docs" / "zek.1").string();
// The program is built at the top of its build tree.
const std::string BUILD_TREE = fs::path(ZEK_BINARY).parent_path().string();

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string version_text() {
    return run(PROGRAM + " --version </dev/null").output;
}

TEST(DocsE2E, HelpAndVersionAnswerBeforeAnythingStarts) {
    struct Case {
        const char* name;
        std::string args;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> usage = {
        "Usage: zek",  "SCRIPT",           "$1",       "-p",         "-r",
        "-d",          "ZEK_COM1",         "pty:LINK", "@SPEED",     "tcp:HOST:PORT",
        "listen:PORT", "listen:ADDR:PORT", ",raw",     "ZEK_DRIVES", "C=/srv/files;D=/mnt/usb",
    };
    const Case cases[] = {
        {"help", "--help", usage},
        {"help after option letters", "-P --help", usage},
        {"version", "--version", {"zek "}},
        {"version after option letters", "-dpr --version", {"zek "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A line that cannot be opened would be reported if one were opened.
        Ran r = run("ZEK_COM1=/nonexistent/line " + PROGRAM + " " + c.args + " </dev/null 2>&1");
        EXPECT_EQ(r.status, 0);
        for (const std::string& text : c.shown)
            EXPECT_NE(r.output.find(text), std::string::npos) << text;
        EXPECT_EQ(r.output.find("Quolvex"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("/nonexistent"), std::string::npos) << "no line is opened";
        EXPECT_EQ(r.output.find("Unknown option"), std::string::npos);
    }
}

TEST(DocsE2E, VersionIsOneLineAndTheBannersVersion) {
    std::string version = version_text();
    ASSERT_EQ(version.substr(0, 4), "zek ");
    ASSERT_EQ(version.find('\n'), version.size() - 1) << version;
    std::string number = version.substr(4, version.size() - 5);
    Zek z;
    ASSERT_TRUE(z.expect("Vers. " + number + "  "));
    ASSERT_TRUE(z.expect("C>>"));
    z.bye();
}

TEST(DocsE2E, InformationNotWrittenIsFailure) {
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(run(PROGRAM + " " + word + " >/dev/full 2>/dev/null; echo $?").output, "1\n");
    }
}

// An unknown long option ends the start; unknown letters only say so, and
// after the start-up script every word is its argument.
TEST(DocsE2E, OtherWordsKeepTheOptionRule) {
    {
        Zek z({"--helpx"});
        EXPECT_EQ(z.wait_exit(), 2);
        EXPECT_NE(z.screen().find("unknown option --helpx"), std::string::npos) << z.screen();
    }
    {
        Zek z({"-hxp"});
        ASSERT_TRUE(z.expect("C>>"));
        std::size_t unknown = 0;
        for (std::size_t at = 0; (at = z.screen().find("Unknown option", at)) != std::string::npos;
             ++at)
            ++unknown;
        EXPECT_EQ(unknown, 2u) << "one for each of h x; p is an option";
        z.bye();
    }
    TempDir dir;
    dir.write("args.zek", "echo [$1] [$2]\n");
    Zek z({"args.zek", "--help", "--version"}, {}, dir.path());
    ASSERT_TRUE(z.expect("[--help] [--version]\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    z.bye();
}

TEST(DocsE2E, ManualPageIsCleanForTheManTools) {
    ASSERT_TRUE(fs::exists(MANUAL)) << MANUAL;
    if (!have("mandoc")) GTEST_SKIP() << "mandoc is not installed";
    Ran lint = run("mandoc -T lint " + shell_word(MANUAL) + " 2>&1");
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.output, "");
    if (!have("man")) return;
    for (const char* width : {"80", "132"}) {
        SCOPED_TRACE(width);
        Ran man = run(std::string("MANWIDTH=") + width + " man --warnings -E UTF-8 -l " +
                      shell_word(MANUAL) + " 2>&1 >/dev/null");
        EXPECT_EQ(man.output, "");
    }
}

// The words that head the entries (.TP or .TQ items) of a section, with
// quotes and font changes taken off.
std::set<std::string> entry_words(const std::string& page, const std::string& section) {
    std::size_t begin = page.find("\n.SH " + section + "\n");
    std::size_t end = page.find("\n.SH ", begin + 1);
    std::istringstream lines(page.substr(begin, end - begin));
    std::set<std::string> words;
    bool head = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".TP" || line == ".TQ") {
            head = true;
            continue;
        }
        if (!head) continue;
        head = false;
        line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ |\\f[BIRP]|")"), " ");
        std::istringstream split(std::regex_replace(line, std::regex("[,|\\[\\]]"), " "));
        for (std::string word; split >> word;) words.insert(word);
    }
    return words;
}

TEST(DocsE2E, ManualPageHasAnEntryForEveryCommandAndSetting) {
    // The program's own list, as help gives it to the local user.
    Ran help = run("printf 'help\\nbye\\n' | ZEK_COM1=pty " + PROGRAM + " 2>/dev/null");
    std::size_t list = help.output.find("Commands:\r\n");
    ASSERT_NE(list, std::string::npos) << help.output;
    // The list runs over several lines, up to the blank line before the prompt.
    std::string names =
        help.output.substr(list + 11, help.output.find("\r\n\r\n", list + 11) - list - 11);
    std::istringstream split(std::regex_replace(names, std::regex("[,\r\n]"), " "));
    std::vector<std::string> commands;
    for (std::string name; split >> name;) commands.push_back(name);
    ASSERT_GT(commands.size(), 30u) << names;
    commands.push_back("msg");  // for the caller only, so not in the local list

    const std::string page = read_file(MANUAL);
    std::set<std::string> entries = entry_words(page, "COMMANDS");
    for (const std::string& name : commands) EXPECT_TRUE(entries.count(name)) << name;

    std::set<std::string> settings = entry_words(page, "SETTINGS");
    for (const char* keyword :
         {"pause", "pace", "stop", "rxwait", "view", "zauto", "zresume", "zoverwrite"})
        EXPECT_TRUE(settings.count(keyword)) << keyword;
}

// An ELF file that still has its symbol table has not been stripped.
bool has_symbols(const std::string& file) {
    return run("readelf -S " + shell_word(file) + " | grep -q '\\.symtab'").status == 0;
}

TEST(DocsE2E, InstallPutsTheProgramItsManualPageAndCompletion) {
    if (!have("cmake")) GTEST_SKIP() << "cmake is not on PATH";
    TempDir prefix;
    Ran install = run("cmake --install " + shell_word(BUILD_TREE) + " --strip --prefix " +
                      shell_word(prefix.path()) + " 2>&1");
    ASSERT_EQ(install.status, 0) << install.output;
    Ran installed = run(shell_word(prefix.file("bin/zek")) + " --version </dev/null");
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.output, version_text());
    if (have("readelf")) {
        EXPECT_TRUE(has_symbols(ZEK_BINARY)) << "the build itself keeps them for a debugger";
        EXPECT_FALSE(has_symbols(prefix.file("bin/zek"))) << "--strip strips";
    }
    EXPECT_EQ(run("gzip -dc " + shell_word(prefix.file("share/man/man1/zek.1.gz"))).output,
              read_file(MANUAL));
    EXPECT_TRUE(fs::exists(prefix.file("share/bash-completion/completions/zek")));
    // The dial-in host's units in the systemd unit directory, its filter among the documents.
    for (const char* file : {"lib/systemd/system/zek.socket", "lib/systemd/system/zek@.service",
                             "lib/sysusers.d/zek.conf", "share/doc/zek/fail2ban/zek.conf"})
        EXPECT_TRUE(fs::exists(prefix.file(file))) << file;
}

// The completion offers the whole-word options, then file names.
TEST(DocsE2E, BashCompletionOffersOptionsThenFiles) {
    if (!have("bash")) GTEST_SKIP() << "bash is not installed";
    const fs::path completion = SOURCE_TREE / "packaging" / "zek.bash-completion";
    struct Case {
        const char* words;  // the command line so far, the last word being completed
        std::string offered;
    };
    const Case cases[] = {
        {"zek --", "--add-caller --help --version --line --baud --serve --serve=raw\n"},
        {"zek -p --v", "--version\n"},
        {"zek -p --s", "--serve --serve=raw\n"},
        {"zek -b 1152", "115200\n"},
        {"zek -l /dev/ttyS0 --b", "--baud\n"},
        {"zek --line /dev/ttyS0 log", "[default]\n"},
        {"zek log", "[default]\n"},           // bash's own file names
        {"zek login.zek --", "[default]\n"},  // the script's arguments are its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // compopt needs a completion in progress, so a stand-in shows what it was asked.
        std::string script = "compopt() { echo -n [default]; }; . \"" + completion.string() +
                             "\"; COMP_WORDS=(" + c.words +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zek; "
                             "echo \"${COMPREPLY[*]}\"";
        Ran r = run("bash -c " + shell_word(script));
        EXPECT_EQ(r.output, c.offered);
    }
}

// The package's changelog starts with the version the program shows, so that
// a new version cannot ship with the old entry on top.
TEST(DocsE2E, DebianChangelogLeadsWithTheProgramsVersion) {
    std::istringstream changelog(read_file((SOURCE_TREE / "packaging" / "changelog").string()));
    std::string top;
    std::getline(changelog, top);
    std::smatch version;
    ASSERT_TRUE(std::regex_search(top, version, std::regex(R"(^zek \(([^)]+)\) )"))) << top;
    EXPECT_EQ("zek " + version[1].str() + "\n", version_text());
}

TEST(DocsE2E, DebianPackageInstallsRunsAndRemovesInAScratchRoot) {
    for (const char* tool : {"cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir work;
    Ran pack = run("cd " + shell_word(BUILD_TREE) + " && cpack -G DEB -B " +
                   shell_word(work.file("pkg")) + " 2>&1");
    ASSERT_EQ(pack.status, 0) << pack.output;
    std::string deb;
    for (const auto& entry : fs::directory_iterator(work.file("pkg")))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << pack.output;
    EXPECT_NE(run("dpkg-deb -f " + shell_word(deb) + " Depends").output.find("libtelnet"),
              std::string::npos)
        << "the package names the libraries it needs";
    if (have("lintian")) {
        Ran lint = run("lintian --fail-on error,warning " + shell_word(deb) + " 2>/dev/null");
        EXPECT_EQ(lint.status, 0) << lint.output;
        EXPECT_EQ(lint.output.find("W: "), std::string::npos) << lint.output;
    }

    const std::string root = work.file("root");
    fs::create_directories(root + "/var/lib/dpkg/info");
    fs::create_directories(root + "/var/lib/dpkg/updates");
    std::ofstream(root + "/var/lib/dpkg/status").close();
    // The scratch root holds no other package, so its dependencies are waived.
    // dpkg wants ldconfig and start-stop-daemon on PATH, which for a user other
    // than root often lacks the sbin directories.
    const std::string dpkg =
        "PATH=\"$PATH:/usr/sbin:/sbin\" dpkg --root=" + shell_word(root) + " --force-not-root ";
    Ran added = run(dpkg + "--force-depends -i " + shell_word(deb) + " 2>&1");
    ASSERT_EQ(added.status, 0) << added.output;
    Ran installed = run(shell_word(root + "/usr/bin/zek") + " --version </dev/null");
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.output, version_text());
    EXPECT_TRUE(fs::exists(root + "/usr/share/man/man1/zek.1.gz"));
    EXPECT_TRUE(fs::exists(root + "/usr/share/doc/zek/copyright"));
    EXPECT_TRUE(fs::exists(root + "/usr/share/doc/zek/changelog.gz"));
    for (const char* file :
         {"/usr/lib/systemd/system/zek.socket", "/usr/lib/systemd/system/zek@.service",
          "/usr/share/doc/zek/fail2ban/zek.conf"})
        EXPECT_TRUE(fs::exists(root + file)) << file;
    if (have("readelf")) {
        EXPECT_FALSE(has_symbols(root + "/usr/bin/zek"));
    }

    Ran removed = run(dpkg + "-r zek 2>&1");
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(fs::exists(root + "/usr/bin/zek"));
    EXPECT_FALSE(fs::exists(root + "/usr/share/man/man1/zek.1.gz"));
    EXPECT_NE(run(dpkg + "-s zek 2>&1").status, 0) << "the package is gone";
}

}  // namespace
