// The bounded write of a line's held bytes, on a real pipe: a reader that
// takes the bytes gets every one however long it takes, and one that takes
// nothing ends the write at its stall or its deadline, with what was taken
// counted, so that a write cut short can be taken up where it stopped.
#include "platform/line_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "console/input.h"
#include "platform/out_buffer.h"

namespace zek {
namespace {

constexpr Micros SHORT_US = 50000;

class LineWriteTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        capacity = fcntl(fds[1], F_GETPIPE_SZ);
    }
    void TearDown() override {
        if (fds[0] >= 0) ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string read_all() {
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, std::size_t(n));
        return got;
    }
    int fds[2] = {-1, -1};
    int capacity = 0;
};

TEST_F(LineWriteTest, AReaderThatNeverReadsEndsTheWriteAtTheStall) {
    std::string data(std::size_t(capacity) * 2, 'x');
    std::size_t done = 0;
    Micros start = line_now();
    int error = write_all_bytes(fds[1], reinterpret_cast<const unsigned char*>(data.data()),
                                data.size(), done, SHORT_US, WAIT_FOREVER);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_GE(line_now() - start, SHORT_US);
    EXPECT_EQ(done, std::size_t(capacity));  // what the pipe took is counted
    // Taken up again where it stopped, once the reader has read.
    EXPECT_EQ(read_all().size(), std::size_t(capacity));
    error = write_all_bytes(fds[1], reinterpret_cast<const unsigned char*>(data.data()),
                            data.size(), done, SHORT_US, WAIT_FOREVER);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(done, data.size());
}

TEST_F(LineWriteTest, TheDeadlineEndsAWriteThatStillHasTimeToStall) {
    std::string data(std::size_t(capacity) * 2, 'x');
    std::size_t done = 0;
    Micros start = line_now();
    int error = write_all_bytes(fds[1], reinterpret_cast<const unsigned char*>(data.data()),
                                data.size(), done, 10 * 1000000, line_now() + SHORT_US);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_LT(line_now() - start, 5 * 1000000);
}

// A slow reader never stalls for the whole stall time: every byte arrives.
TEST_F(LineWriteTest, ASlowReaderGetsEveryByte) {
    std::string data(std::size_t(capacity) * 4, 's');
    std::string got;
    std::thread reader([&] {
        while (got.size() < data.size()) {
            usleep(10000);
            got += read_all();
        }
    });
    std::size_t done = 0;
    int error = write_all_bytes(fds[1], reinterpret_cast<const unsigned char*>(data.data()),
                                data.size(), done, 2 * 1000000, WAIT_FOREVER);
    reader.join();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(got, data);
}

TEST_F(LineWriteTest, AReaderThatHasGoneIsAHangUp) {
    signal(SIGPIPE, SIG_IGN);  // as the program has it
    ::close(fds[0]);
    fds[0] = -1;
    OutBuffer<64> out;
    out.append(reinterpret_cast<const unsigned char*>("gone"), 4, [] {});
    EXPECT_EQ(out.write_to(fds[1], SHORT_US), EPIPE);
    EXPECT_TRUE(out.empty());
}

// The host's keys in a wait for a far end that does not read: the wait
// gives up at once when the host needs the program, and the line then waits
// for that far end no more until it takes bytes again.
struct KeysGiveUp {
    static inline int calls = 0;
    static KeysInWait hook() {
        ++calls;
        return KeysInWait::give_up;
    }
};

TEST_F(LineWriteTest, TheHostsKeysEndAWaitForAReaderWhoDoesNotRead) {
    line_waits_watch_keys(KeysGiveUp::hook);
    std::string data(std::size_t(capacity) * 2, 'x');
    std::size_t done = 0;
    Micros start = line_now();
    int error = write_all_bytes(fds[1], reinterpret_cast<const unsigned char*>(data.data()),
                                data.size(), done, LINE_STALL_US, WAIT_FOREVER);
    EXPECT_EQ(error, ECANCELED);
    EXPECT_EQ(done, std::size_t(capacity));
    EXPECT_GE(KeysGiveUp::calls, 1);
    EXPECT_LT(line_now() - start, LINE_STALL_US / 2);
    // Through the line's buffer: the far end counts as not reading now.
    OutBuffer<4096> out;
    auto nothing = [] {};
    out.append(reinterpret_cast<const unsigned char*>(data.data()), 4096, nothing);
    EXPECT_EQ(out.send(fds[1]), ECANCELED);
    line_waits_watch_keys(nullptr);
    start = line_now();
    out.append(reinterpret_cast<const unsigned char*>(data.data()), 4096, nothing);
    EXPECT_EQ(out.send(fds[1]), ETIMEDOUT);  // no wait for it
    EXPECT_LT(line_now() - start, LINE_STALL_US / 2);
    line_waits_watch_keys(keys_during_line_wait);
}

}  // namespace
}  // namespace zek
