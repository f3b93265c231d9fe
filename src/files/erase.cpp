// The erase command (also del and era): deletes the files of its patterns,
// asking for each with -a, and asking once before a whole directory goes.
#include "files/erase.h"

#include <cctype>
#include <cstring>

#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "files/walker.h"
#include "platform/files.h"

namespace zek {
namespace {

// The whole set is at stake when the first pattern ends in "*.*" from its
// first '*' on, or when there is no pattern at all.
bool whole_set(int files, char** argv) {
    if (files == 0) return true;
    const char* star = std::strchr(argv[0], '*');
    return star && std::strcmp(star, "*.*") == 0;
}

// The answer to the per-file question: the first key that is not a blank, a
// tab or a line feed; the keys after it up to Enter are read and dropped.
int read_answer() {
    int answer;
    do {
        answer = con_getkey();
    } while (answer == ' ' || answer == '\t' || answer == '\n');
    if (answer == KEY_CR || !is_control(answer)) {
        stream_putc(answer, STREAM_OUT);
    } else {
        con_putcaret(answer);  // a control key shown, not obeyed by the terminal
    }
    while (con_getkey() != KEY_CR) {
    }
    con_newline();
    return std::tolower(answer);
}

// The walker hands over the host's own name, blanks included; it is deleted
// as it stands, since taking blanks out could name another file.
int erase_one(bool ask, char* name) {
    if (!ask) {
        file_delete(name);
        return 1;
    }
    char shown[PRINTABLE_NAME_SIZE];
    out_printf("Erase `%s' (y/n/q) ? ", printable_name(name, shown, sizeof shown));
    int answer = read_answer();
    if (answer == 'y') file_delete(name);
    return answer == 'q' ? 0 : 1;
}

}  // namespace

int cmd_erase(int argc, char** argv) {
    if (argc < 2) {
        out_printf("Invalid number of parameters\n");
        return RESULT_FALSE;
    }
    bool ask = false;  // -a: ask before each file
    int files = argc - 1;
    if (const char* options = option_arg(argv[argc - 1])) {
        --files;
        for (; *options; ++options) {
            if (std::tolower(static_cast<unsigned char>(*options)) == 'a') ask = true;
        }
    }
    if (!ask && whole_set(files, argv + 1)) {
        out_printf("Are you sure Y/N ? ");
        char line[ERASE_ANSWER_MAX + 1];
        kbd_read_line(line, ERASE_ANSWER_MAX, {.lf_ends = true});
        if (line[0] != 'y' && line[0] != 'Y') return RESULT_FALSE;
    }
    int r = walk_args([ask](char* name, const FileInfo*) { return erase_one(ask, name); }, files,
                      argv + 1);
    return r == RESULT_INVALID ? RESULT_FALSE : RESULT_TRUE;
}

}  // namespace zek
