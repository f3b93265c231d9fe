// The echo command: words on the screen, or the local display switched on
// or off. A caller's msg shows its words the same way.
#include "console/echo.h"

#include <strings.h>

#include "console/output.h"
#include "core/results.h"
#include "core/text.h"

namespace zek {

int cmd_echo(int argc, char** argv) {
    if (argc == 1) {
        err_printf("Echo %s\n", local_display_on() ? "on" : "off");
        return RESULT_TRUE;
    }
    if (strcasecmp(argv[1], "off") == 0 || strcasecmp(argv[1], "on") == 0) {
        set_local_display(strcasecmp(argv[1], "on") == 0);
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

}  // namespace zek
