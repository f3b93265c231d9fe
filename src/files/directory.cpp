// cd shows or changes a current directory; cls clears the local screen.
#include "files/directory.h"

#include <cctype>
#include <cstdio>

#include "console/output.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace zek {
namespace {

constexpr std::size_t CD_TEXT_SIZE = 1024;  // a drive, a backslash and a host directory

int show_directory(const char* drive) {
    char text[CD_TEXT_SIZE];
    // Only the drive goes in, as an upper-case letter and a colon. The same buffer is then input
    // and output of drive_current_dir: with "b:" typed, "B:" tells it which drive is meant and the
    // directory is added behind, giving text such as "B:\SUB".
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
    text[1] = ':';
    text[2] = '\0';
    if (!drive_current_dir(text, sizeof text)) {
        err_printf("Invalid drive\n");
        return RESULT_FALSE;
    }
    char shown[CD_TEXT_SIZE];
    out_printf("%s\n", printable_name(text, shown, sizeof shown));
    return RESULT_TRUE;
}

}  // namespace

int cmd_cd(int argc, char** argv) {
    if (argc == 1) return show_directory(current_drive().c_str());
    // A bare drive such as "b:" is a question, not a change, so it has to be caught before
    // dir_change sees it.
    if (argc == 2 && is_drive_spec(argv[1])) return show_directory(argv[1]);
    if (!dir_change(argv[1])) {
        err_printf("Invalid directory\n");
        return RESULT_FALSE;
    }
    return RESULT_TRUE;
}

void screen_clear() {
    screen().clear();
}

int cmd_cls(int, char**) {
    screen_clear();
    return RESULT_TRUE;
}

}  // namespace zek
