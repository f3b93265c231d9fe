// The program's entry into the shell and its outermost loop.
#include "shell/startup.h"

#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "core/resettable.h"
#include "core/results.h"
#include "files/paths.h"
#include "host/host_mode.h"
#include "shell/aliases.h"
#include "shell/commands.h"
#include "shell/interpreter.h"
#include "shell/leave.h"
#include "shell/options.h"
#include "shell/scripts.h"
#include "terminal/capture.h"
#include "terminal/log.h"

namespace zek {
namespace {

constexpr std::size_t CAPTURE_SIZE = 16384;

struct ShellState {
    char command_line[2][CON_LINE_MAX + 1] = {};  // the host's [0] and the caller's [1] last
                                                  // line, kept for each one's recall key
    unsigned session = 0;                         // user_session() the shell last started for
};
ShellState shell;
const Resettable shell_resets{[] { shell = ShellState{}; }};

// Every way out: the log closed with all it received, the capture saved.
void save_at_exit() {
    log_close();
    cap_save_at_end();
}

void write_banner() {
    err_printf("  ZEK  --  Quolvex.   Vers. %s  %s\n", "2.0", "4/May/85");
    err_printf("       --  Serial communications, file transfer and dial-in host\n");
    err_printf("       --  for the %s\n", "IBM-PC");
    err_printf("       --  help lists the commands, help NAME tells of one; bye leaves\n");
}

// When the user has changed since the last look, whatever the other user left
// open (blocks, skipping, alias state, the caller's aliases) is gone, and the
// caller's recall line with host mode's end.
void start_for_current_user() {
    if (user_session() == shell.session) return;
    shell.session = user_session();
    flow_reset();
    aliases_new_user();
    if (!remote_user()) {
        shell.command_line[1][0] = '\0';
        set_local_display(true);
    }
}

}  // namespace

int shell_start(int argc, char**, const std::string& line_report) {
    // Ctrl-C is a key in raw mode and SIGINT is ignored: it never ends the program.
    set_output_mirrored(false);
    set_local_display(true);
    set_remote_user(0);
    shell.command_line[0][0] = '\0';
    shell.command_line[1][0] = '\0';
    shell.session = user_session();
    write_banner();
    if (!line_report.empty()) err_printf("%s", line_report.c_str());
    report_unknown_options();
    int script = command_line().script > 0 ? command_line().script : argc;
    if (!cap_alloc(CAPTURE_SIZE)) err_printf("\nCan't alloc capture buffer\n\a");
    // However the program ends, what was captured reaches its file first.
    set_exit_hook(save_at_exit);
    return script;
}

void shell_turn() {
    start_for_current_user();
    out_printf("\n%c%s", current_drive()[0], remote_user() ? "=>" : ">>");
    char* typed = shell.command_line[remote_user() ? 1 : 0];
    con_readline_prompt(typed, CON_LINE_MAX);
    // Host mode ended while the caller typed (release key, lost carrier): the
    // caller's unfinished line is not run with the host's rights.
    if (user_session() != shell.session) {
        start_for_current_user();
        return;
    }
    char line[CON_LINE_MAX + 1];
    for (int i = 0; i <= CON_LINE_MAX; ++i) line[i] = typed[i];
    exec_line(line, command_table);
    start_for_current_user();
}

namespace {

// --serve: host mode at once, after the start-up script; the program ends
// with the call: 0, or 1 when host mode could not begin or the login failed.
[[noreturn]] void serve_call() {
    if (!remote_user() && cmd_remote(0, nullptr) != RESULT_TRUE) leave_program(1, 1);
    while (remote_user()) shell_turn();
    leave_program(1, 0);
}

}  // namespace

void shell_main(int argc, char** argv, const std::string& line_report) {
    int script = shell_start(argc, argv, line_report);
    // A start-up script named on the command line takes the start-up file's place.
    if (script < argc)
        run_script(argc - script, argv + script);
    else
        run_startup_file();
    if (command_line().serve != ServeMode::off) serve_call();
    for (;;) shell_turn();
}

}  // namespace zek
