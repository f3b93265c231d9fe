/*
 * Takes one statement from its text to a truth value. run_command looks the command word up in the
 * table, applies the permission rule, splits the rest into words in place, and then offers the
 * statement to the aliases before the entry's own handler. A word that is neither alias nor
 * command goes to the table's default handler. RESULT_INVALID passed between these steps means
 * "not taken", and if it is still the result at the end it becomes the error message. The word
 * pointers refer to the caller's buffers, so both must be writable and outlive the call.
 */
#include "shell/dispatch.h"

#include <cctype>
#include <cstring>

#include "console/output.h"
#include "core/results.h"
#include "host/host_mode.h"
#include "host/login.h"
#include "shell/aliases.h"
#include "shell/help.h"
#include "shell/options.h"

namespace zek {
namespace {

// Installed by a fuzz target; not module state, so the tests' reset leaves it.
StatementWatch statement_watch = nullptr;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Folds only the typed word, so an upper case letter in a table name could never match. Both
// strings must end together: "er" does not match "era", as abbreviations are not accepted.
bool same_name(const char* word, const char* name) {
    for (; *word && *name; ++word, ++name) {
        // The cast keeps characters above 127 from reaching tolower as negative values, for which
        // its behaviour is undefined.
        if (std::tolower(static_cast<unsigned char>(*word)) != *name) return false;
    }
    return *word == '\0' && *name == '\0';
}

// Only the first entry is considered, and its name is tested first so that an empty table yields
// RESULT_INVALID instead of a call through a null handler.
int run_default(int argc, char** argv, const CommandEntry* table) {
    if (table[0].name && (table[0].flags & CMD_DEFAULT)) return table[0].handler(argc, argv);
    return RESULT_INVALID;
}

}  // namespace

const CommandEntry* find_command(const char* word, const CommandEntry* table) {
    if (*word == '\0') return nullptr;
    for (const CommandEntry* e = table; e->name; ++e) {
        if (same_name(word, e->name)) return e;
    }
    return nullptr;
}

// A null entry is allowed because the word may still be an alias or belong to the default handler.
// It also means that a refusal implies a real entry, which run_command relies on when it prints
// the name.
int may_run(const CommandEntry* entry) {
    if (!entry) return 1;
    if (remote_user()) {
        // A caller who logged in has their own letters in place of the program's.
        const CallerRights* own = caller_rights();
        // A logged-in caller's rights replace the program's options entirely; the two are not
        // combined.
        bool opt_p = own ? own->opt_p : options().opt_p != 0;
        bool opt_r = own ? own->opt_r : options().opt_r != 0;
        // Tested before -r, so -p wins when both are set. For erase, whose flags are 1 + 4, a
        // caller with -p gets 1 here, and one without it gets 0 further down.
        if (opt_p && (entry->flags & (CMD_LOCAL_ONLY | CMD_P_ALLOWS))) return 1;
        if (opt_r && (entry->flags & (CMD_LOCAL_ONLY | CMD_R_REFUSES))) return 0;
        return (entry->flags & CMD_LOCAL_ONLY) ? 0 : 1;
    }
    return (entry->flags & CMD_REMOTE_ONLY) ? 0 : 1;
}

// argv[0] is left to the caller, and argv needs room for MAX_WORDS + 1 pointers. Blank text gives
// argc 1 and a null argv[1].
void split_words(char** argv, int& argc, char* text) {
    argc = 1;
    // Stops once argv[29] is filled; words beyond that are dropped without a message, and the null
    // entry goes into argv[30].
    while (argc < MAX_WORDS) {
        while (is_blank(*text)) ++text;
        if (*text == '\0') break;
        argv[argc++] = text;
        while (*text && !is_blank(*text)) ++text;
        // The last word already ends at the text's own terminator; stepping past it would read
        // beyond the buffer.
        if (*text == '\0') break;
        *text++ = '\0';
    }
    argv[argc] = nullptr;
}

void set_statement_watch(StatementWatch watch) {
    statement_watch = watch;
}

int run_command(char* statement, char* command_word, const CommandEntry* table) {
    if (statement_watch) statement_watch(statement, command_word);
    const CommandEntry* entry = find_command(command_word, table);
    // Checked before alias expansion, so an alias that shares the name of a refused command does
    // not run for that user either.
    if (!may_run(entry)) {
        err_printf("%s not allowed from remote user.\a\n", entry->name);
        return RESULT_INVALID;
    }
    char* argv[MAX_WORDS + 1];
    int argc = 1;
    argv[0] = command_word;
    // The statement must begin with the command word, without leading blanks, for this offset to
    // be right. "dir *.txt -d" is split from offset 3, giving argv[1] "*.txt", argv[2] "-d" and
    // argc 3.
    split_words(argv, argc, statement + std::strlen(command_word));
    // Tried even when the word names a command, so an alias takes precedence over a command of the
    // same name.
    int result = expand_alias(argc, argv);
    bool handled = false;  // the entry's handler ran: a -1 is a wrong use of it
    if (result == RESULT_INVALID) {
        if (entry) {
            result = entry->handler(argc, argv);
            handled = true;
        } else {
            // The default handler gets the statement itself in place of the extracted word. By now
            // split_words has cut it at the first blank after argv[1], so "x: b c" reads as "x:
            // b".
            argv[0] = statement;
            result = run_default(argc, argv, table);
        }
    }
    if (result == RESULT_INVALID) {
        err_printf("Invalid command\n");
        // Usage is shown only when the entry's handler itself returned RESULT_INVALID; an unknown
        // word has no entry to take a form from.
        if (handled) show_usage(entry, argc, argv);
    }
    return result;
}

}  // namespace zek
