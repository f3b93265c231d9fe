// The dos command. A program is searched for the DOS way, the extensions
// first, then the host name itself, so host programs run by their names; its
// words are passed as words, never through a shell.
#include "files/dos.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/programs.h"

namespace zek {
namespace {

const char* const program_extensions[] = {".com", ".exe", ".bat", ""};

int cant_run(const char* name) {
    char shown[PRINTABLE_NAME_SIZE];
    err_printf("Can't run %s", printable_name(name, shown, sizeof shown));
    return RESULT_FALSE;
}

}  // namespace

char* find_program(const char* name, char* path, std::size_t size) {
    for (const char* extension : program_extensions) {
        char candidate[PROGRAM_PATH_SIZE];
        if (std::snprintf(candidate, sizeof candidate, "%s%s", name, extension) >=
            static_cast<int>(sizeof candidate)) {
            continue;
        }
        char directory[PROGRAM_PATH_SIZE];
        if (!find_on_path(candidate, "PATH", directory, sizeof directory)) continue;
        if (directory[0] == '\0') {
            if (std::strlen(candidate) >= size) continue;
            std::memcpy(path, candidate, std::strlen(candidate) + 1);
            return path;
        }
        if (path_join(path, size, directory, path_base_name(candidate))) return path;
    }
    return nullptr;
}

int cmd_dos(int argc, char** argv) {
    if (argc == 1) {
        con_puts("Type \"exit\" at the dos prompt to return to ZEK");
        if (run_shell() == RUN_NOT_STARTED) {
            err_printf("Can't run command.com");
            return RESULT_FALSE;
        }
        return RESULT_TRUE;
    }
    char path[PROGRAM_PATH_SIZE];
    if (!find_program(argv[1], path, sizeof path)) return cant_run(argv[1]);
    int ran = run_program(path, argv + 2, argc - 2);
    if (ran == RUN_NOT_STARTED) return cant_run(argv[1]);
    return ran == RUN_SUCCEEDED ? RESULT_TRUE : RESULT_FALSE;
}

}  // namespace zek
