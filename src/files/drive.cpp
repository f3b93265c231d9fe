// The drive change of the default entry: a statement that is a drive letter
// and a colon makes that drive current.
#include "files/drive.h"

#include <cctype>

#include "console/output.h"
#include "core/results.h"
#include "platform/files.h"

namespace zek {

int drive_change(int, char** argv) {
    const char* word = argv[0];
    int drive = std::tolower(static_cast<unsigned char>(word[0])) - 'a';
    if (drive < 0 || drive >= DRIVE_LETTERS) return RESULT_INVALID;
    // Word 0 may run on into the rest of the statement; the drive is the
    // statement's first word.
    bool ends = word[1] == ':' && (word[2] == '\0' || word[2] == ' ' || word[2] == '\t');
    if (!ends) return RESULT_INVALID;
    // A letter past the drives the host has, or one that stands for no
    // directory, is no drive to select.
    if (drive >= drive_count() || !drive_select(drive)) {
        out_printf("Invalid drive");
        return RESULT_FALSE;
    }
    return RESULT_TRUE;
}

}  // namespace zek
