// help, and the usage line of a command used wrongly, from the help texts of
// the command table.
#include "shell/help.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/output.h"
#include "core/results.h"
#include "files/paths.h"
#include "host/host_mode.h"
#include "platform/platform.h"
#include "shell/dispatch.h"

namespace zek {
namespace {

constexpr int CALLER_COLUMNS = 80;  // a caller's screen, whose width is not known

bool is_default(const CommandEntry* e) {
    return (e->flags & CMD_DEFAULT) != 0;
}

int list_commands() {
    out_printf("Commands:\n");
    int width = remote_user() ? CALLER_COLUMNS : screen().columns();
    int column = 0;
    for (const CommandEntry* e = command_table; e->name; ++e) {
        if (!may_run(e) || is_default(e)) continue;
        // Each name is followed by a comma and two blanks, the last one too.
        int size = static_cast<int>(std::strlen(e->name)) + 3;
        if (column > 0 && column + size > width) {
            con_newline();
            column = 0;
        }
        if (con_printf("%s,  ", e->name) == KEY_CTRL_C) break;
        column += size;
    }
    con_newline();
    return RESULT_TRUE;
}

// The entry that `help NAME` explains: a command, or the drive change for D:.
const CommandEntry* entry_named(const char* name) {
    if (is_drive_spec(name)) return &command_table[0];
    const CommandEntry* e = find_command(name, command_table);
    return e && !is_default(e) ? e : nullptr;
}

int explain(const char* name) {
    const CommandEntry* e = entry_named(name);
    if (!e) {
        err_printf("No command named %s\n", name);
        return RESULT_FALSE;
    }
    // A caller learns only of what the caller may run; the host of everything.
    if (remote_user() && !may_run(e)) {
        err_printf("%s not allowed from remote user.\a\n", e->name);
        return RESULT_FALSE;
    }
    // An entry without its text yet (the unit test reports it) shows its name.
    con_puts(e->help ? e->help : e->name);
    con_newline();
    return RESULT_TRUE;
}

// The first word of a text, up to a blank (join_words may have joined the rest).
std::string first_word(const char* text) {
    return std::string(text, std::strcspn(text, " \t"));
}

// The form whose second word (one of its |-separated choices) is `word`, with
// that choice alone in it; or "" when no form has it.
std::string form_for(const std::string& forms, const std::string& word) {
    for (std::size_t at = 0; at <= forms.size();) {
        std::size_t end = forms.find("; ", at);
        if (end == std::string::npos) end = forms.size();
        std::string form = forms.substr(at, end - at);
        at = end + 2;
        std::size_t from = form.find(' ');
        if (from == std::string::npos) continue;
        std::size_t to = std::min(form.find(' ', from + 1), form.size());
        std::string choices = form.substr(from + 1, to - from - 1);
        for (std::size_t c = 0; c <= choices.size();) {
            std::size_t bar = std::min(choices.find('|', c), choices.size());
            if (strcasecmp(choices.substr(c, bar - c).c_str(), word.c_str()) == 0)
                return form.substr(0, from + 1) + choices.substr(c, bar - c) + form.substr(to);
            c = bar + 1;
        }
    }
    return "";
}

}  // namespace

int cmd_help(int argc, char** argv) {
    return argc > 1 ? explain(first_word(argv[1]).c_str()) : list_commands();
}

void show_usage(const CommandEntry* entry, int argc, char** argv) {
    if (!entry->help) return;
    std::string forms(entry->help, std::strcspn(entry->help, "\n"));
    std::string form = argc > 1 ? form_for(forms, first_word(argv[1])) : "";
    err_printf("usage: %s\n", form.empty() ? forms.c_str() : form.c_str());
}

}  // namespace zek
