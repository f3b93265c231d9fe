#include "shell/leave.h"

#include "platform/platform.h"
#include "serial/driver.h"
#include "terminal/capture.h"

namespace zek {
namespace {
struct LeaveState {
    bool leaving = false;  // the program is on its way out
};
LeaveState leave;
}  // namespace

void leave_program(int hang_up, int status) {
    leave.leaving = true;
    if (cap_file_is_open()) cap_close();
    if (hang_up == 1) mdm_drop();
    process().exit(status);
}

void end_of_input() {
    // A question asked on the way out finds the input ended too: end at once.
    if (leave.leaving) process().exit(0);
    leave_program(0);
}

}  // namespace zek
