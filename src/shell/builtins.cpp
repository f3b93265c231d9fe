#include "shell/builtins.h"

#include <strings.h>

#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "shell/commands.h"
#include "shell/dispatch.h"
#include "shell/leave.h"
#include "shell/results.h"
#include "shell/text.h"

namespace zek {

int cmd_echo(int argc, char** argv) {
    if (argc == 1) {
        err_printf("Echo %s\n", local_display(-1) ? "on" : "off");
        return RESULT_TRUE;
    }
    if (strcasecmp(argv[1], "off") == 0 || strcasecmp(argv[1], "on") == 0) {
        local_display(strcasecmp(argv[1], "on") == 0 ? 1 : 0);
        return RESULT_TRUE;
    }
    bool newline = true;
    if (strcasecmp(argv[1], "-n") == 0) {
        newline = false;
        ++argv;
        --argc;
    }
    char text[256];
    text[0] = '\0';
    if (argc > 1) {
        join_words(argc, argv);
        expand_escapes(text, sizeof text, argv[1]);
    }
    con_printf_to(CON_SCREEN, "%s", text);
    if (newline) con_newline();
    return RESULT_TRUE;
}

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

int cmd_bye(int, char**) {
    leave_program(0);
}

int cmd_quit(int, char**) {
    leave_program(1);
}

}  // namespace zek
