// The dos command. A program is found as a POSIX shell finds it: a name
// with a directory part as written, any other along PATH alone, never in the
// current directory, and as typed (.com, .exe, .bat only when typed), so a
// file a caller or a far end left in a directory is never run for a bare
// name; its words are passed as words, never through a shell.
#include "files/dos.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/output.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"
#include "platform/programs.h"

namespace zek {
namespace {

int cant_run(const char* name) {
    char shown[PRINTABLE_NAME_SIZE];
    err_printf("Can't run %s", printable_name(name, shown, sizeof shown));
    return RESULT_FALSE;
}

}  // namespace

// A drive ("b:") or a separator makes a directory part.
bool has_directory_part(const char* name) {
    if (name[0] != '\0' && name[1] == ':') return true;
    for (const char* p = name; *p; ++p) {
        if (is_path_separator(*p)) return true;
    }
    return false;
}

char* find_program(const char* name, char* path, std::size_t size) {
    if (name[0] == '\0' || std::strlen(name) >= size) return nullptr;
    if (has_directory_part(name)) {
        if (!file_exists(name)) return nullptr;
        std::memcpy(path, name, std::strlen(name) + 1);
        return path;
    }
    std::string value;
    if (!env_value_whole("PATH", value)) return nullptr;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = value.find(';', start);
        std::string element = value.substr(start, end == std::string::npos ? end : end - start);
        // Only directories written from a drive's root: an element relative
        // to the current directory would search it after all.
        if (element.size() >= 3 && element[1] == ':' && is_path_separator(element[2]) &&
            path_join(path, size, element.c_str(), name) && file_exists(path)) {
            return path;
        }
        if (end == std::string::npos) return nullptr;
        start = end + 1;
    }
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
