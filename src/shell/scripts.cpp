// The script runner and the script command. A script is read by the text
// rule of the file layer; each line gets the script's arguments in its
// placeholders and runs through exec_line, so if/else/fi span lines.
#include "shell/scripts.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "core/resettable.h"
#include "core/results.h"
#include "core/text.h"
#include "files/paths.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "platform/user_config.h"
#include "shell/commands.h"
#include "shell/interpreter.h"
#include "shell/nesting.h"

namespace zek {
namespace {

struct ScriptState {
    Nesting nesting{SCRIPT_DEPTH_MAX};  // scripts running now, one inside another
};
ScriptState scripts;
const Resettable scripts_resets{[] { scripts = ScriptState{}; }};

// Installed by a fuzz target; not module state, so the tests' reset leaves it.
ScriptLineRunner line_runner = nullptr;

// Opens the script as named, or its base name in a PATH directory; null when
// neither can be opened.
HostFile* open_script(const char* name) {
    char directory[PATH_WORK_SIZE];
    if (!find_on_path(name, "PATH", directory, sizeof directory)) return nullptr;
    if (directory[0] == '\0') return file_open_read(name);
    char path[PATH_WORK_SIZE];
    if (!path_join(path, sizeof path, directory, path_base_name(name))) return nullptr;
    return file_open_read(path);
}

// Reads up to SCRIPT_LINE_MAX characters, up to and including a newline, into
// `line` (SCRIPT_LINE_MAX + 1 bytes); a longer line comes back in parts.
// False at the end of the text.
bool read_line(HostFile* file, char* line) {
    int n = 0;
    while (n < SCRIPT_LINE_MAX) {
        int c = file_text_getc(file);
        if (c < 0) break;
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n > 0;
}

// Runs one line with the arguments in its placeholders. A line that would
// outgrow SCRIPT_LINE_MAX with them does not run: cut, it could do something
// else than written.
int run_line(char* line, int argc, char** argv) {
    char* newline = std::strchr(line, '\n');
    if (newline) *newline = '\0';
    // One character more than the bound, so that a line that outgrows it shows.
    char expanded[SCRIPT_LINE_MAX + 2];
    insert_arguments(expanded, sizeof expanded, line, argc, argv);
    if (std::strlen(expanded) > SCRIPT_LINE_MAX) {
        err_printf("Script %s: line longer than %d characters with its arguments\n", argv[0],
                   SCRIPT_LINE_MAX);
        return RESULT_FALSE;
    }
    return line_runner ? line_runner(expanded) : exec_line(expanded, command_table);
}

// A script belongs to the user it began for: its lines stop when the user changes.
int run_lines(HostFile* file, int argc, char** argv) {
    int result = RESULT_INVALID;
    char line[SCRIPT_LINE_MAX + 1];
    unsigned session = user_session();
    while (user_session() == session && read_line(file, line)) result = run_line(line, argc, argv);
    return result;
}

// Runs the lines of an open script (closed afterwards), counted as one more level.
int run_open_script(HostFile* file, int argc, char** argv) {
    scripts.nesting.enter();
    int result = run_lines(file, argc, argv);
    file_close(file);
    scripts.nesting.leave();
    return result;
}

}  // namespace

// Scripts that run themselves end at SCRIPT_DEPTH_MAX with one message (the
// bound of Nesting).
int run_script(int argc, char** argv) {
    if (argc == 0) {
        out_printf("no filename specified\n");
        return RESULT_FALSE;
    }
    auto too_deep = [argv] {
        err_printf("Script %s: nested deeper than %d scripts\n", argv[0], SCRIPT_DEPTH_MAX);
    };
    if (!scripts.nesting.may_start(too_deep)) return RESULT_FALSE;
    HostFile* file = open_script(argv[0]);
    if (!file) {
        err_printf("Input file `%s' not found\n", argv[0]);
        return RESULT_INVALID;
    }
    return run_open_script(file, argc, argv);
}

// Missing or unreadable, the start-up file is not there for the program.
void run_startup_file() {
    std::string path = user_startup_file();
    HostFile* file = path.empty() ? nullptr : file_open_host(path.c_str());
    if (!file) return;
    char* argv[] = {path.data(), nullptr};
    run_open_script(file, 1, argv);
}

void set_script_line_runner(ScriptLineRunner runner) {
    line_runner = runner;
}

int cmd_script(int argc, char** argv) {
    return run_script(argc - 1, argv + 1);
}

}  // namespace zek
