// The term and rxwait commands: terminal mode, one line sent to the modem, or
// terminal mode until a given character arrives.
#include "terminal/term_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/output.h"
#include "core/results.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/wait_match.h"
#include "terminal/term_loop.h"
#include "terminal/text_watch.h"

namespace zek {

// With words: the text, its escapes resolved, and a carriage return go to the
// modem (and the screen) through mirroring, which is off afterwards.
int cmd_term(int argc, char** argv) {
    if (argc == 1) return term_loop(-1);
    char text[256];
    join_words(argc, argv);
    expand_escapes(text, sizeof text, argv[1]);
    set_output_mirrored(true);
    con_puts(text);
    con_putc('\r');
    set_output_mirrored(false);
    return RESULT_TRUE;
}

namespace {

constexpr unsigned long RXWAIT_LIMIT_MAX = 86400;  // units: a day at the default pause

// A time limit for rxwait: a second word of decimal digits. Any other second
// word is ignored, as every word after the first was before limits came.
unsigned rxwait_limit(int argc, char** argv) {
    if (argc < 3 || argv[2][0] == '\0') return 0;
    for (const char* p = argv[2]; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    unsigned long units = std::strtoul(argv[2], nullptr, 10);
    return static_cast<unsigned>(std::min(units, RXWAIT_LIMIT_MAX));
}

// The words begin with a quoted text: a quote first and another after it.
// A lone quote, or one never closed, is the character form's '"' as before.
bool names_texts(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '"') return false;
    if (std::strchr(argv[1] + 1, '"')) return true;
    for (int i = 2; i < argc; ++i)
        if (std::strchr(argv[i], '"')) return true;
    return false;
}

// rxwait "A" "B" ... [UNITS]: the number of the text that came first (1 for
// the first), 0 when the limit ran out or the far end hung up; `test -w N`
// asks for it afterwards.
int rxwait_for_texts(int argc, char** argv) {
    join_words(argc, argv);
    TextWatch texts;
    unsigned limit = 0;
    if (!parse_wait_texts(argv[1], texts, limit)) return RESULT_INVALID;
    limit = std::min(limit, static_cast<unsigned>(RXWAIT_LIMIT_MAX));
    int matched = 0;
    int result = term_loop_for_texts(texts, limit, matched);
    if (result == TERM_TIMEOUT) err_printf("\nrxwait: no text within the time limit\n");
    if (result == TERM_HUNG_UP) err_printf("\nrxwait: the far end hung up\n");
    if (result != TERM_MATCHED) matched = 0;
    set_last_wait_match(matched);
    return matched;
}

}  // namespace

// The wait character is the first character of the first word, as a signed
// byte: one from 128 up never matches. Without words, the rxwait setting.
// It also ends, false, when the far end hangs up or the limit runs out. A
// first word in double quotes waits for texts instead.
int cmd_rxwait(int argc, char** argv) {
    if (names_texts(argc, argv)) return rxwait_for_texts(argc, argv);
    int wait_char = settings().rxwait_char;
    if (argc > 1) wait_char = static_cast<signed char>(argv[1][0]);
    int result = term_loop(wait_char, rxwait_limit(argc, argv));
    if (result == TERM_TIMEOUT) err_printf("\nrxwait: no character within the time limit\n");
    if (result == TERM_HUNG_UP) err_printf("\nrxwait: the far end hung up\n");
    return result == TERM_MATCHED ? RESULT_TRUE : RESULT_FALSE;
}

// A BREAK for scripts, as the stop key followed by B sends one.
int cmd_brk(int argc, char**) {
    if (argc != 1) return RESULT_INVALID;
    return term_send_break();
}

}  // namespace zek
