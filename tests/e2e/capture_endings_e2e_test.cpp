// The capture file in build/zek is never lost: SIGTERM, SIGHUP and the end of
// piped input save the buffer without a question, while terminal mode is
// idle the file trails the screen by about a second, and a save onto a full
// disk says so and keeps what it wrote as a true beginning of the buffer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "harness.h"

namespace {

using e2e::Zek;

using e2e::all_bytes;

// Waits until the file holds `want`; false on timeout.
bool file_becomes(const e2e::TempDir& dir, const std::string& name, const std::string& want,
                  double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (dir.read(name) == want) return true;
        usleep(20000);
    }
    return dir.read(name) == want;
}

// Terminal mode with capture on and `data` shown; the far end left open.
int capture_in_term(Zek& z, const std::string& data) {
    int far = z.far_end_capturing(z.dir().file("cap.log"));
    if (far < 0) return -1;
    e2e::write_all(far, data + "END-OF-DATA");
    if (!z.expect("END-OF-DATA")) return -1;
    return far;
}

TEST(CaptureEndingsE2E, SignalsSaveEveryByteReceived) {
    for (int signo : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        Zek z;
        const std::string data = all_bytes(6000) + "\r\n";
        int far = capture_in_term(z, data);
        ASSERT_GE(far, 0);
        kill(z.pid(), signo);
        EXPECT_EQ(z.wait_exit(), 0);
        EXPECT_EQ(z.dir().read("cap.log"), data + "END-OF-DATA");
        EXPECT_EQ(z.screen().find("Save Capture buffer"), std::string::npos);
        close(far);
    }
}

// tail -f shows the session as it goes: a quiet second writes the text,
// and the save at the close adds nothing twice.
TEST(CaptureEndingsE2E, FileGrowsWhileTerminalModeIsIdle) {
    Zek z;
    int far = capture_in_term(z, "first part\r\n");
    ASSERT_GE(far, 0);
    EXPECT_TRUE(file_becomes(z.dir(), "cap.log", "first part\r\nEND-OF-DATA", 10));
    e2e::write_all(far, " second part");
    ASSERT_TRUE(z.expect("second part"));
    EXPECT_TRUE(file_becomes(z.dir(), "cap.log", "first part\r\nEND-OF-DATA second part", 10));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    ASSERT_NO_FATAL_FAILURE(z.close_capture_saving());
    EXPECT_EQ(z.dir().read("cap.log"), "first part\r\nEND-OF-DATA second part");
    z.bye();
    close(far);
}

// Commands from a file: rxwait captures until the far end's '!', and the end
// of the commands then saves the buffer without asking.
TEST(CaptureEndingsE2E, EndOfPipedInputSaves) {
    e2e::TempDir dir;
    dir.write("cmds", "cap open " + dir.file("cap.log") + "\ncap on\nrxwait !\n");
    std::string link = dir.file("line");
    std::string cmd = "ZEK_COM1=pty:" + link + " " + ZEK_BINARY + " < " + dir.file("cmds") + " > " +
                      dir.file("out") + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int far = e2e::open_raw(link);
    ASSERT_GE(far, 0);
    e2e::write_all(far, "piped session!");
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read("cap.log"), "piped session!");
    EXPECT_EQ(dir.read("out").find("Save Capture buffer"), std::string::npos);
    close(far);
}

// The disk is made small with a limit on the size of any file the program
// writes; the data is more than the disk takes and less than the buffer
// (16384 bytes) holds, and printable, so the screen shows it as it came.
TEST(CaptureEndingsE2E, SaveOntoAFullDisk) {
    constexpr rlim_t DISK = 8192;
    e2e::TempDir to;
    auto disk = e2e::start_on_small_disk(DISK, to.path());
    Zek& z = *disk;
    int far = z.far_end_capturing("session.cap");
    ASSERT_GE(far, 0);
    std::string data;
    for (std::size_t i = 0; data.size() < DISK + DISK / 2; ++i) {
        data += static_cast<char>('a' + i % 26);
        if (i % 60 == 59) data += "\r\n";
    }
    data += "END";
    e2e::write_all(far, data);
    ASSERT_TRUE(z.expect("END", 30));
    ASSERT_NO_FATAL_FAILURE(z.leave_term());
    z.type("cap save\r");
    ASSERT_TRUE(z.expect("ERROR: writing file \a"));
    ASSERT_TRUE(z.expect("C>>"));
    std::string kept = to.read("session.cap");
    EXPECT_LE(kept.size(), DISK);
    EXPECT_EQ(kept, data.substr(0, kept.size()));
    ASSERT_NO_FATAL_FAILURE(z.expect_still_here());
    z.bye();
    close(far);
}

}  // namespace
