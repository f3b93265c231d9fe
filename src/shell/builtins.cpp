#include "shell/builtins.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "core/results.h"
#include "core/text.h"
#include "host/host_mode.h"
#include "shell/commands.h"
#include "shell/dispatch.h"
#include "shell/leave.h"

namespace zek {

int cmd_rem(int, char**) {
    return RESULT_TRUE;
}

int cmd_yn(int argc, char** argv) {
    char question[128];
    question[0] = '\0';
    if (argc > 1) {
        join_words(argc, argv);
        expand_escapes(question, sizeof question, argv[1]);
    }
    // The hint tells what to type; the answer taken shows after it.
    if (con_puts(question) != KEY_CTRL_C) con_puts(question[0] ? " (y/n) " : "(y/n) ");
    int answer = -1;
    int key = 0;
    while (answer < 0) {
        key = kbd_getkey();
        if (key == 'y' || key == 'Y') answer = 1;
        if (key == 'n' || key == 'N') answer = 0;
    }
    con_putc(key);
    con_newline();
    return answer;
}

namespace {

constexpr long EXIT_STATUS_MAX = 255;  // the most a parent can read of an exit status

// bye and quit: an optional exit status, so that a job can tell how its
// script ended. Anything but one number from 0 to 255 is refused.
int leave_with_status(int hang_up, int argc, char** argv) {
    long status = 0;
    if (argc > 2) return RESULT_INVALID;
    if (argc == 2) {
        char* end = nullptr;
        errno = 0;
        status = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || errno != 0 || status < 0 || status > EXIT_STATUS_MAX)
            return RESULT_INVALID;
    }
    leave_program(hang_up, static_cast<int>(status));
}

}  // namespace

// A caller's bye, quit, exit or logout hangs up their call; the program
// and its host go on (with --serve the program ends with the call).
int cmd_bye(int argc, char** argv) {
    if (remote_user()) return hang_up_caller();
    return leave_with_status(0, argc, argv);
}

int cmd_quit(int argc, char** argv) {
    if (remote_user()) return hang_up_caller();
    return leave_with_status(1, argc, argv);
}

int cmd_logout(int, char**) {
    return hang_up_caller();
}

}  // namespace zek
