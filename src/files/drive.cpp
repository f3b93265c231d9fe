#include "files/drive.h"

#include <cctype>

#include "shell/results.h"

namespace zek {

int drive_change(int, char** argv) {
    const char* w = argv[0];
    int letter = std::tolower(static_cast<unsigned char>(w[0]));
    if (letter < 'a' || letter > 'p' || w[1] != ':') return RESULT_INVALID;
    return letter == 'c' ? RESULT_TRUE : RESULT_FALSE;
}

}  // namespace zek
