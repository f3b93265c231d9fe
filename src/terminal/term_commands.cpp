// The term and rxwait commands: terminal mode, one line sent to the modem, or
// terminal mode until a given character arrives.
#include "console/output.h"
#include "serial/settings.h"
#include "shell/results.h"
#include "shell/text.h"
#include "terminal/terminal.h"

namespace zek {

// With words: the text, its escapes resolved, and a carriage return go to the
// modem (and the screen) through mirroring, which is off afterwards.
int cmd_term(int argc, char** argv) {
    if (argc == 1) return term_loop(-1);
    char text[256];
    join_words(argc, argv);
    expand_escapes(text, sizeof text, argv[1]);
    mirror_to_modem(1);
    con_puts(text);
    con_putc('\r');
    mirror_to_modem(0);
    return RESULT_TRUE;
}

// The wait character is the first character of the first word, as a signed
// byte: one from 128 up never matches. Without words, the rxwait setting.
int cmd_rxwait(int argc, char** argv) {
    int wait_char = settings().rxwait_char;
    if (argc > 1) wait_char = static_cast<signed char>(argv[1][0]);
    return term_loop(wait_char) == TERM_MATCHED ? RESULT_TRUE : RESULT_FALSE;
}

}  // namespace zek
