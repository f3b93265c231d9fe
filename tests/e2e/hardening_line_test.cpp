// The far end of the line goes away in every state the program can be in: at
// the prompt, in terminal mode, while listening, during a transfer, in host
// mode, and while a message is being typed on either side. Each time the
// program must stay idle (no loop spinning on a dead line), come back to its
// prompt, keep working, and end normally.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "harness.h"

namespace {

using e2e::Zek;

const std::string STOP_TWICE = "\x1f\x1f";

// CPU seconds the process has used so far.
double cpu_seconds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A waiting program uses next to no CPU; one spinning on a dead line uses it all.
void expect_idle(Zek& z) {
    usleep(200000);
    double before = cpu_seconds(z.pid());
    usleep(1000000);
    EXPECT_LT(cpu_seconds(z.pid()) - before, 0.2);
    EXPECT_TRUE(z.running());
}

// One state: how the program gets there with the far end open, and how it
// gets back to the prompt once the far end has gone.
struct State {
    const char* name;
    std::function<void(Zek&, int far)> enter;
    std::function<void(Zek&)> leave;
};

void serve(Zek& z, int) {
    z.type("remote\r");
    ASSERT_TRUE(z.expect("C=>"));
}

void carrier_lost(Zek& z) {
    ASSERT_TRUE(z.expect("*****  CARRIER LOST  *****\a\r\n\r\nC>>"));
}

const State states[] = {
    {"prompt", [](Zek&, int) {}, [](Zek&) {}},
    {"terminal_mode",
     [](Zek& z, int far) {
         z.type("term\r");
         ASSERT_TRUE(z.expect("Terminal Mode"));
         e2e::write_all(far, "from the far end\r\n");
         ASSERT_TRUE(z.expect("from the far end"));
     },
     [](Zek& z) {
         z.type(STOP_TWICE);
         ASSERT_TRUE(z.expect("C>>"));
     }},
    {"listen",
     [](Zek& z, int) {
         z.type("listen\r");
         ASSERT_TRUE(z.expect("Waiting for call"));
     },
     [](Zek& z) {
         z.type("x");
         ASSERT_TRUE(z.expect("Aborted\a\r\n"));
     }},
    {"receiving",
     [](Zek& z, int far) {
         z.type("set pause 10\r");
         z.type("rn half.dat\r");
         std::string got;
         ASSERT_TRUE(e2e::read_until(far, got, "\x15"));
         e2e::write_all(far, std::string("\x01\x01\xfe") + std::string(40, 'h'));
     },
     [](Zek& z) {
         // A far end that has gone is given up at once, without the question.
         ASSERT_TRUE(z.expect("\r\nCarrier lost"));
         ASSERT_TRUE(z.expect("Aborting.\a\r\n"));
         EXPECT_EQ(z.unread().find("Retry Ignore Abort"), std::string::npos);
     }},
    {"host_mode", serve, carrier_lost},
    {"caller_typing_a_message",
     [](Zek& z, int far) {
         serve(z, far);
         e2e::write_all(far, "msg\r");
         ASSERT_TRUE(z.expect("Message from REMOTE"));
         e2e::write_all(far, "half a mess");
         ASSERT_TRUE(z.expect("half a mess"));
     },
     carrier_lost},
    {"host_typing_a_message",
     [](Zek& z, int far) {
         serve(z, far);
         z.type("m");
         ASSERT_TRUE(z.expect("Enter Message : "));
         z.type("half a mess");
         ASSERT_TRUE(z.expect("half a mess"));
     },
     [](Zek& z) {
         z.type("age\r");
         ASSERT_TRUE(z.expect("C>>"));
     }},
};

// One test per state, so that ctest runs them side by side.
class FarEndGoesAway : public ::testing::TestWithParam<const State*> {};

TEST_P(FarEndGoesAway, InEveryState) {
    const State& s = *GetParam();
    Zek z;
    ASSERT_TRUE(z.expect("C>>"));
    int far = z.open_line();
    ASSERT_GE(far, 0);
    s.enter(z, far);
    if (HasFatalFailure()) return;
    close(far);
    expect_idle(z);
    s.leave(z);
    if (HasFatalFailure()) return;
    expect_idle(z);
    z.type("echo still here\r");
    ASSERT_TRUE(z.expect("still here\r\n"));
    z.type("bye\r");
    EXPECT_EQ(z.wait_exit(), 0);
}

const State* state_pointers() {
    return states;
}

INSTANTIATE_TEST_SUITE_P(HardeningLine, FarEndGoesAway,
                         ::testing::Range(state_pointers(), state_pointers() + std::size(states)),
                         [](const ::testing::TestParamInfo<const State*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace
