// Every way out of the program saves the capture first, asking nothing: the
// end of the input, the host's Q key, and (through the same exit) SIGTERM and
// SIGHUP; bye and quit still ask.
#include <gtest/gtest.h>

#include <string>

#include "capture_fixture.h"
#include "host/host_mode.h"
#include "platform/platform.h"
#include "shell/leave.h"

namespace zek {
namespace {

class CaptureEndingsTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        begin();
    }
    // A capture file holding "old:" and the text "captured" in the buffer.
    void begin() {
        set_exit_hook(cap_save_at_end);  // as the shell's start installs it
        write("log", "old:");
        open_and_capture("log");
        fill("captured");
    }
};

struct EndingCase {
    const char* name;
    void (*ending)();
};

TEST_F(CaptureEndingsTest, EveryEndingSavesWithoutAQuestion) {
    const EndingCase cases[] = {
        {"end_of_input", [] { end_of_input(); }},
        {"exit_as_a_signal_ends_it", [] { process().exit(0); }},
        {"host_q_key",
         [] {
             set_remote_user(1);
             host_key('Q');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all_state();
        ASSERT_EQ(cap_alloc(16384), 1);
        begin();
        fake.keyboard.end();
        EXPECT_EQ(exit_status_of(c.ending), 0);
        EXPECT_EQ(read("log"), "old:captured");
        EXPECT_EQ(out().find("Save Capture buffer"), std::string::npos);
        EXPECT_FALSE(cap_file_is_open());
    }
}

// A question on the way out that finds the input ended saves as well.
TEST_F(CaptureEndingsTest, ByeQuestionAtTheEndOfInputSaves) {
    fake.keyboard.end();
    EXPECT_EQ(exit_status_of([] { leave_program(0); }), 0);
    EXPECT_EQ(read("log"), "old:captured");
}

// bye answered No keeps the text out of the file, as before.
TEST_F(CaptureEndingsTest, ByeAnsweredNoSavesNothing) {
    answer("n");
    EXPECT_EQ(exit_status_of([] { leave_program(0); }), 0);
    EXPECT_NE(out().find("Save Capture buffer first Y/N ? No"), std::string::npos);
    EXPECT_EQ(read("log"), "old:");
}

}  // namespace
}  // namespace zek
