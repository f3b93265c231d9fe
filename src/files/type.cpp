// The type command: each file under its header, read by the text rule, with
// Ctrl-S pausing, Ctrl-K skipping to the next file, Ctrl-X or Ctrl-C ending.
#include "files/type.h"

#include <cctype>

#include "console/input.h"
#include "console/output.h"
#include "core/control.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "files/walker.h"
#include "platform/files.h"

namespace zek {
namespace {

// One run of type.
struct TypeRun {
    bool paged = false;  // wait for the space bar every TYPE_PAGE_LINES lines
    int lines = 0;       // line ends of the file being typed, in paged mode
};

// A file's bytes are its own, not the terminal's: control characters other
// than those that only lay out text (TAB, LF, CR, BS, FF) are shown in caret
// form, so a file cannot set a title, switch modes or ask the terminal for an
// answer, for the local user as for a caller, whatever the display setting.
// Adds the character's form to the piece (room for two more is there).
void add_text(char* piece, std::size_t& held, int ch) {
    bool lays_out = ch == '\t' || ch == '\n' || ch == '\r' || ch == '\b' || ch == '\f';
    if (!is_control(ch) || lays_out) {
        piece[held++] = static_cast<char>(ch);
        return;
    }
    piece[held++] = '^';
    piece[held++] = static_cast<char>(ch == CHAR_DEL ? '?' : ch + '@');
}

void wait_for_space() {
    while (con_getkey() != ' ') {
    }
}

// The walker hands over the host's own name, blanks included; it is opened
// as it stands, since taking blanks out could name another file.
int type_one(TypeRun& run, char* name) {
    char shown[PRINTABLE_NAME_SIZE];
    con_printf("\nListing `%s'\n", printable_name(name, shown, sizeof shown));
    HostFile* file = file_open_read(name);
    if (!file) {
        err_printf("File not found\n");
        return 0;
    }
    run.lines = 0;
    int result = 1;
    // The text goes out a line (or up to CON_RUN_MAX bytes) at a time, the
    // keys looked at before each piece: at the line's speed, not a byte's.
    char piece[CON_RUN_MAX];
    std::size_t held = 0;
    bool more = true;
    while (more) {
        int ch = file_text_getc(file);
        more = ch >= 0;
        bool page_ends = ch == '\n' && run.paged && ++run.lines == TYPE_PAGE_LINES;
        if (more && !page_ends) add_text(piece, held, ch);
        if (more && !page_ends && held + 2 <= sizeof piece) continue;
        int key = held > 0 ? con_write_text(piece, held) : 0;
        if (key != 0) {
            con_takekey();
            if (key == KEY_CTRL_C || key == KEY_CTRL_X) {
                con_usekey(key);
                result = 0;
                break;
            }
            if (key == KEY_CTRL_K) {
                con_usekey(key);
                break;
            }
            con_write_text(piece, held);  // a key typed ahead: it stays for the next read
        }
        held = 0;
        if (page_ends) {
            run.lines = 0;
            wait_for_space();
            piece[held++] = '\n';
        }
    }
    con_newline();
    file_close(file);
    return result;
}

}  // namespace

int cmd_type(int argc, char** argv) {
    con_printf("^S pauses, ^K skips to next file, ^X or ^C terminates\n");
    TypeRun run;
    int files = argc - 1;
    if (const char* options = files > 0 ? option_arg(argv[argc - 1]) : nullptr) {
        --files;
        for (; *options; ++options) {
            if (std::tolower(static_cast<unsigned char>(*options)) == 'p') run.paged = true;
        }
    }
    int r = walk_args([&run](char* name, const FileInfo*) { return type_one(run, name); }, files,
                      argv + 1);
    con_newline();
    return r == RESULT_INVALID ? RESULT_FALSE : RESULT_TRUE;
}

}  // namespace zek
