// The one sleep of the host, on real pipes: what is ready is reported on
// the entry it belongs to, whatever else the sleep watches, and a sleep on
// nothing ready lasts until its deadline.
#include "platform/host_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zek {
namespace {

constexpr Micros SHORT_US = 20000;

class HostWaitTest : public testing::Test {
  protected:
    void SetUp() override {
        for (auto& p : pipes) ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        for (auto& p : pipes) {
            ::close(p[0]);
            ::close(p[1]);
        }
    }
    int pipes[3][2] = {};
};

TEST_F(HostWaitTest, TheReadyDescriptorIsReportedOnItsOwnEntry) {
    ASSERT_EQ(::write(pipes[1][1], "x", 1), 1);
    pollfd fds[] = {{pipes[0][0], POLLIN, 0},
                    {-1, POLLIN, 0},
                    {pipes[1][0], POLLIN, 0},
                    {pipes[2][0], POLLIN, 0}};
    EXPECT_EQ(sleep_on(fds, 4, WAIT_FOREVER, true), 1);
    EXPECT_EQ(fds[0].revents, 0);
    EXPECT_EQ(fds[1].revents, 0);
    EXPECT_TRUE(fds[2].revents & POLLIN);
    EXPECT_EQ(fds[3].revents, 0);
}

TEST_F(HostWaitTest, NothingReadySleepsUntilTheDeadline) {
    pollfd fds[] = {{pipes[0][0], POLLIN, POLLIN}};  // a stale revents is cleared
    Micros start = monotonic_now();
    EXPECT_EQ(sleep_on(fds, 1, start + SHORT_US, true), 0);
    EXPECT_GE(monotonic_now() - start, SHORT_US);
    EXPECT_EQ(fds[0].revents, 0);
}

TEST_F(HostWaitTest, APassedDeadlineStillSeesWhatIsReady) {
    ASSERT_EQ(::write(pipes[0][1], "x", 1), 1);
    pollfd fds[] = {{pipes[0][0], POLLIN, 0}};
    EXPECT_EQ(sleep_on(fds, 1, monotonic_now() - 1, true), 1);
}

}  // namespace
}  // namespace zek
