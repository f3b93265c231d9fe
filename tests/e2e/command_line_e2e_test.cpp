// The command line as a user of other terminal programs writes it: the line
// as a word or with -l/--line, its speed with -b/--baud, then the start-up
// script with its words; and the faults that end the start with status 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device_pair.h"
#include "harness.h"
#include "support/peer_program.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

// Two pseudo-terminals joined by socat: zek opens `device` by its path, as
// it would open /dev/ttyUSB0, and the test plays the far end on `far`.
class SocatPair {
  public:
    SocatPair() : device(dir.file("dev")), far_path(dir.file("far")) {
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = support::start_program(
            {"socat", "pty,raw,echo=0,link=" + device, "pty,raw,echo=0,link=" + far_path}, "",
            null);
        ::close(null);
        for (int i = 0; i < 200 && !(exists(device) && exists(far_path)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // Held before zek opens the device, which then keeps others out.
        view = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        far = e2e::open_raw(far_path);
    }
    ~SocatPair() {
        if (view >= 0) ::close(view);
        if (far >= 0) ::close(far);
        support::kill_program(pid_);
    }
    unsigned speed() const { return e2e::device_speed(view); }
    // What the far end reads, until `text`.
    bool far_reads(const std::string& text) {
        std::string got;
        return e2e::read_until(far, got, text, 10);
    }

    TempDir dir;
    std::string device;
    std::string far_path;
    int view = -1;
    int far = -1;

  private:
    static bool exists(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }
    pid_t pid_ = -1;
};

bool have_socat() {
    return support::installed({"socat"});
}

// The device word wins over ZEK_COM1 (the harness's own pseudo-terminal),
// the speed options set the port as @RATE would, and the banner names the
// device. `term TEXT` then shows that the line is the device.
TEST(CommandLineE2E, TheLineNamedOnTheCommandLine) {
    if (!have_socat()) GTEST_SKIP() << "socat is not installed";
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "DEV" stands for the device
        unsigned speed;                 // 0: as the device had it
    };
    const Case cases[] = {
        {"device word", {"DEV"}, 0},
        {"-b before the device", {"-b", "57600", "DEV"}, 57600},
        {"--line and --baud", {"--line", "DEV", "--baud", "38400"}, 38400},
        {"-l and --baud=", {"-pl", "DEV", "--baud=115200"}, 115200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocatPair pair;
        ASSERT_GE(pair.view, 0);
        ASSERT_GE(pair.far, 0);
        unsigned before = pair.speed();
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "DEV" ? pair.device : a);
        Zek z(args);
        ASSERT_TRUE(z.expect("Line: " + pair.device + "\r\n"));
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_EQ(pair.speed(), c.speed ? c.speed : before);
        z.type("term through the device\r");
        EXPECT_TRUE(pair.far_reads("through the device\r"));
        z.bye();
    }
}

TEST(CommandLineE2E, DeviceThenScriptWithItsWord) {
    if (!have_socat()) GTEST_SKIP() << "socat is not installed";
    SocatPair pair;
    ASSERT_GE(pair.far, 0);
    pair.dir.write("hello.zek", "term sent $1\necho script got [$1]\n");
    Zek z({pair.device, "hello.zek", "word"}, {}, pair.dir.path());
    ASSERT_TRUE(z.expect("Line: " + pair.device + "\r\n"));
    ASSERT_TRUE(z.expect("script got [word]\r\n"));
    EXPECT_TRUE(pair.far_reads("sent word\r"));
    ASSERT_TRUE(z.expect("C>>"));
    z.bye();
}

// A first word that names no line is the script, as it always was; unknown
// single letters still only say so.
TEST(CommandLineE2E, ALoneScriptAndOldLettersAsBefore) {
    TempDir dir;
    dir.write("alone.zek", "echo alone got [$1]\n");
    Zek z({"-x", "alone.zek", "-b"}, {}, dir.path());
    ASSERT_TRUE(z.expect("Unknown option -x"));
    ASSERT_TRUE(z.expect("alone got [-b]\r\n"));
    ASSERT_TRUE(z.expect("C>>"));
    z.bye();
}

TEST(CommandLineE2E, FaultsEndTheStartWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},  {"-b"},          {"-b", "fast"}, {"--line"},
        {"--baud=0"}, {"--serve=ssh"}, {"--help=me"},  {"--serve", "-l", "/dev/null"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Zek z(args);
        EXPECT_EQ(z.wait_exit(), 2);
        EXPECT_NE(z.screen().find("Usage: zek [OPTION]... [LINE] [SCRIPT [WORD]...]"),
                  std::string::npos)
            << z.screen();
        EXPECT_EQ(z.screen().find(">>"), std::string::npos) << "no prompt";
        EXPECT_EQ(z.screen().find("Quolvex"), std::string::npos) << "no banner";
    }
}

}  // namespace
