#include "shell/leave.h"

#include "console/caller_link.h"
#include "core/resettable.h"
#include "platform/platform.h"
#include "serial/driver.h"
#include "terminal/capture.h"

namespace zek {
namespace {
struct LeaveState {
    bool leaving = false;  // the program is on its way out
};
LeaveState leave;
const Resettable leave_resets{[] { leave = LeaveState{}; }};
[[maybe_unused]] const bool input_end_installed = (install_input_end(end_of_input), true);
}  // namespace

void leave_program(int hang_up, int status) {
    leave.leaving = true;
    if (cap_file_is_open()) cap_close();
    if (hang_up == 1) mdm_hang_up_at_exit();
    process().exit(status);
}

void end_of_input() {
    // A question asked on the way out finds the input ended too: end at once
    // (the exit saves the capture). Nobody is there to answer the capture's
    // question either, so the buffer is saved without it.
    if (leave.leaving) process().exit(0);
    cap_save_at_end();
    leave_program(0);
}

}  // namespace zek
