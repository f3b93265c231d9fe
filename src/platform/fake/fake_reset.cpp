// Every module's state back at its start values, between tests.
#include "console/history.h"
#include "console/input.h"
#include "console/output.h"
#include "console/typeahead.h"
#include "host/host_mode.h"
#include "platform/fake/fake_platform.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serial/driver.h"
#include "serial/settings.h"
#include "shell/aliases.h"
#include "shell/interpreter.h"
#include "shell/leave.h"
#include "shell/options.h"
#include "shell/scripts.h"
#include "shell/startup.h"
#include "terminal/capture.h"
#include "terminal/term_display.h"
#include "transfer/received_file.h"
#include "transfer/zmodem_commands.h"

namespace zek {

// Returns the process to its starting state by running the modules' resets one after another, so a
// test does not inherit what an earlier one left behind.
void reset_program_state() {
    set_exit_hook(nullptr);
    console_output_reset();
    typeahead_reset();
    history_reset();
    input_reset();
    host_reset();
    mdm_reset();
    // Assigned in place, so a reference taken earlier stays valid and reads the defaults.
    settings() = Settings{};
    options() = Options{};
    flow_reset();
    received_file_reset();
    // Ends a confined session first, so the directory descriptors of both drive tables get closed;
    // the next drive call then reads ZEK_DRIVES afresh.
    drives_reset();
    aliases_reset();
    scripts_reset();
    leave_reset();
    capture_reset();
    term_display_reset();
    shell_reset();
    zm_autostart_reset();
}

}  // namespace zek
