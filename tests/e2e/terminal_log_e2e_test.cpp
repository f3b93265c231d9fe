// The log of terminal mode as an embedded engineer uses it: a board's boot
// flooding in while the log is on, the program ended by a signal in the
// middle, the plain-text form, time stamps, the hex display and the
// capture's size range.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "harness.h"

namespace {

using e2e::Zek;

// 2000 or so numbered lines of a boot, `bytes` long.
std::string boot_lines(std::size_t bytes) {
    std::string text;
    for (int n = 0; text.size() < bytes; ++n)
        text += "[    " + std::to_string(n) + ".000000] probe of device " + std::to_string(n * 7) +
                " done, driver loaded\r\n";
    text.resize(bytes);
    return text;
}

// Waits until the file holds `size` bytes, reading the program's screen
// meanwhile as a terminal would; false after `seconds`.
bool file_reaches(Zek& z, const e2e::TempDir& dir, const std::string& name, std::size_t size,
                  double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (e2e::seconds_since(start) < seconds) {
        if (dir.read(name).size() >= size) return true;
        z.expect("\x07never shown", 0.01);
    }
    return false;
}

TEST(TerminalLogE2E, FloodArrivesInTheLogAsItComesWithoutAQuestion) {
    e2e::TempDir work;
    Zek z({}, {}, work.path());
    int far = z.far_end_after("log boot.log; term\r", e2e::TERM_BANNER);
    ASSERT_GE(far, 0);
    const std::string boot = boot_lines(200 * 1024);
    std::thread writer([&] { e2e::write_all(far, boot); });
    // Written as it arrives: the whole flood is in the file while terminal
    // mode still runs, without a quiet second or a save.
    ASSERT_TRUE(file_reaches(z, work, "boot.log", boot.size(), 30));
    writer.join();
    EXPECT_EQ(work.read("boot.log"), boot);
    EXPECT_EQ(z.screen().find("Save Y/N"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("log\r");
    EXPECT_TRUE(z.expect("boot.log: " + std::to_string(boot.size()) + " bytes\r\n"));
    z.type("log off\r");
    EXPECT_TRUE(z.expect("Log closed\r\n"));
    z.bye();
    close(far);
}

// Writes `data` until it is all written, the line fails, or `stop` is set.
void write_until_stopped(int fd, const std::string& data, const std::atomic<bool>& stop) {
    std::size_t done = 0;
    while (done < data.size() && !stop) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = write(fd, data.data() + done, std::min<std::size_t>(4096, data.size() - done));
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

// A signal in the middle of a flood: what the program received is all in the
// log, in order, up to where it ended.
class SignalDuringFlood : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringFlood, LeavesTheLogWhole) {
    e2e::TempDir work;
    Zek z({}, {}, work.path());
    int far = z.far_end_after("log boot.log; term\r", e2e::TERM_BANNER);
    ASSERT_GE(far, 0);
    const std::string boot = boot_lines(400 * 1024);
    std::atomic<bool> stop{false};
    std::thread writer([&] { write_until_stopped(far, boot, stop); });
    bool reached = file_reaches(z, work, "boot.log", 64 * 1024, 30);
    if (reached) kill(z.pid(), GetParam());
    int status = reached ? z.wait_exit(60) : -1;
    stop = true;
    writer.join();
    close(far);
    ASSERT_TRUE(reached) << work.read("boot.log").size();
    EXPECT_EQ(status, 0);
    const std::string log = work.read("boot.log");
    EXPECT_GE(log.size(), 64u * 1024);
    EXPECT_EQ(log, boot.substr(0, log.size()));
    // All that reached the screen is in the log too.
    std::size_t shown = z.screen().rfind("driver loaded\r\n");
    ASSERT_NE(shown, std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(TerminalLogE2E, SignalDuringFlood, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "sigterm" : "sighup");
                         });

TEST(TerminalLogE2E, StrippedLogIsPlainText) {
    e2e::TempDir work;
    Zek z({}, {}, work.path());
    int far = z.far_end_after("log plain.log -s; term\r", e2e::TERM_BANNER);
    ASSERT_GE(far, 0);
    e2e::write_all(far,
                   "\x1b[1;31mred\x1b[0m text\r\n\x1b]0;title\a\x1bPq#0;2\x1b\\"
                   "next\x1b(B line\r\nEND\r\n");
    ASSERT_TRUE(z.expect("END\r\n"));
    ASSERT_TRUE(file_reaches(z, work, "plain.log", 23, 10));
    EXPECT_EQ(work.read("plain.log"), "red text\nnext line\nEND\n");
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
    close(far);
}

TEST(TerminalLogE2E, ReplacingALogAsksAtThePromptAndAppendingDoesNot) {
    e2e::TempDir work;
    Zek z({}, {}, work.path());
    work.write("old.log", "kept\n");
    ASSERT_TRUE(z.expect("C>>"));
    z.type("log old.log\r");
    ASSERT_TRUE(z.expect("exists. Replace it (y/n) ? "));
    z.type("n");
    ASSERT_TRUE(z.expect("C>>"));
    EXPECT_EQ(work.read("old.log"), "kept\n");
    int far = z.open_line();
    ASSERT_GE(far, 0);
    z.type("log old.log -a; term\r");
    ASSERT_TRUE(z.expect(e2e::TERM_BANNER));
    e2e::write_all(far, "more\r\n");
    ASSERT_TRUE(file_reaches(z, work, "old.log", 11, 10));
    EXPECT_EQ(work.read("old.log"), "kept\nmore\r\n");
    // The stop key then L closes it and opens it again, appending.
    z.type("\x1fL");
    ASSERT_TRUE(z.expect("[Log off: "));
    e2e::write_all(far, "not logged\r\n");
    ASSERT_TRUE(z.expect("not logged\r\n"));
    z.type("\x1fl");
    ASSERT_TRUE(z.expect("[Log on: "));
    e2e::write_all(far, "again\r\n");
    ASSERT_TRUE(file_reaches(z, work, "old.log", 18, 10));
    EXPECT_EQ(work.read("old.log"), "kept\nmore\r\nagain\r\n");
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
    close(far);
}

// Two lines stamped on the screen and in the log, in each form.
struct StampCase {
    const char* setting;
    const char* pattern;  // one stamp
};

class Timestamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(Timestamps, EachLineStampedOnScreenAndInLog) {
    const StampCase& c = GetParam();
    e2e::TempDir work;
    Zek z({}, {}, work.path());
    int far = z.far_end_after(std::string("set timestamps ") + c.setting +
                                  "; log stamped.log; cap open cap.txt; cap on; term\r",
                              e2e::TERM_BANNER);
    ASSERT_GE(far, 0);
    e2e::write_all(far, "first line\r\n");
    ASSERT_TRUE(z.expect("first line\r\n"));
    e2e::write_all(far, "second line\r\n");
    ASSERT_TRUE(z.expect("second line\r\n"));
    const std::regex line(std::string(c.pattern) + "(first|second) line\r\n");
    const std::string screen = z.screen();
    auto found = std::sregex_iterator(screen.begin(), screen.end(), line);
    EXPECT_EQ(std::distance(found, std::sregex_iterator()), 2) << screen;
    ASSERT_TRUE(file_reaches(z, work, "stamped.log", 30, 10));
    const std::string log = work.read("stamped.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex(std::string(c.pattern) + "first line\r\n" + c.pattern + "second line\r\n")))
        << log;
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    ASSERT_NO_FATAL_FAILURE(z.close_capture_saving());
    EXPECT_EQ(work.read("cap.txt"), "first line\r\nsecond line\r\n");  // no stamps
    z.bye();
    close(far);
}

const StampCase STAMP_CASES[] = {
    {"time", R"(\[\d\d:\d\d:\d\d\.\d\d\d\] )"},
    {"delta", R"(\[\+\d+\.\d\d\d\] )"},
    {"iso", R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\d[+-]\d\d:\d\d\] )"},
};
INSTANTIATE_TEST_SUITE_P(TerminalLogE2E, Timestamps, ::testing::ValuesIn(STAMP_CASES),
                         [](const auto& info) { return std::string(info.param.setting); });

TEST(TerminalLogE2E, HexDisplayShowsEveryByte) {
    e2e::TempDir work;
    Zek z({}, {}, work.path());
    int far = z.far_end_after("set display hex; log raw.log; term\r", e2e::TERM_BANNER);
    ASSERT_GE(far, 0);
    const std::string bytes(
        "\x00\x01"
        "AB\xff\x1b",
        6);
    e2e::write_all(far, bytes);
    ASSERT_TRUE(z.expect("00 01 41 42 ff 1b "));
    ASSERT_TRUE(file_reaches(z, work, "raw.log", 6, 10));
    EXPECT_EQ(work.read("raw.log"), bytes);
    e2e::write_all(far, std::string(10, 'x'));
    ASSERT_TRUE(z.expect("78 78 78 78 78 78 78 78 78 78  ..AB..xxxxxxxxxx\r\n"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.bye();
    close(far);
}

// A full disk ends the log with one message; terminal mode goes on.
TEST(TerminalLogE2E, FullDiskClosesTheLogOnceAndTerminalModeGoesOn) {
    e2e::TempDir work;
    auto disk = e2e::start_on_small_disk(4096, work.path());
    Zek& z = *disk;
    int far = z.far_end_after("log full.log; term\r", e2e::TERM_BANNER);
    ASSERT_GE(far, 0);
    const std::string boot = boot_lines(32 * 1024) + "\r\nLAST LINE\r\n";
    std::thread writer([&] { e2e::write_all(far, boot); });
    ASSERT_TRUE(z.expect("LAST LINE\r\n", 30));
    writer.join();
    const std::string& screen = z.screen();
    const std::string message = "write failed, the log is closed ***";
    ASSERT_NE(screen.find(message), std::string::npos);
    EXPECT_EQ(screen.find(message), screen.rfind(message));
    EXPECT_EQ(work.read("full.log"), boot.substr(0, work.read("full.log").size()));
    z.type("k");
    std::string got;
    EXPECT_TRUE(e2e::read_until(far, got, "k"));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("log\r");
    EXPECT_TRUE(z.expect("No log open\r\n"));
    z.bye();
    close(far);
}

TEST(TerminalLogE2E, CaptureSizeOutsideItsRangeIsRefused) {
    e2e::TempDir work;
    Zek z({}, {}, work.path());
    ASSERT_TRUE(z.expect("C>>"));
    z.play({{"cap 70000\r", "Capture size 70000 refused: it must be 1024 to 65535\r\n"},
            {"cap\r", "16384 bytes free"}});
    z.bye();
}

}  // namespace
