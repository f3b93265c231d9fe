// The cap command: the capture status line, the eight keywords, or a new
// buffer size.
#include "terminal/capture_command.h"

#include <strings.h>

#include <cstdlib>

#include "console/output.h"
#include "core/results.h"
#include "terminal/capture.h"

namespace zek {
namespace {

constexpr unsigned CAP_SIZE_MIN = 1024;  // smallest size the command gives the buffer

int cap_show_status() {
    out_printf("Capture %s ", cap_capturing() ? "ON" : "OFF");
    out_printf(", File %s ", cap_file_is_open() ? "OPEN" : "CLOSED");
    out_printf(", %u bytes free", cap_free());
    out_printf(", Xon/Xoff %s\n", cap_xon() ? "ACTIVE" : "NOT USED");
    return RESULT_TRUE;
}

int cap_word_open(int argc, char** argv) {
    if (argc < 3) return RESULT_INVALID;
    return cap_open(argv[2], argc == 4 ? argv[3] : nullptr);
}

int cap_word_save(int, char**) {
    return cap_save(0);
}

int cap_word_zap(int, char**) {
    cap_zap();
    return RESULT_TRUE;
}

int cap_word_close(int, char**) {
    return cap_close();
}

int cap_word_on(int, char**) {
    return cap_set_capture(1);
}

int cap_word_off(int, char**) {
    cap_set_capture(0);
    return RESULT_TRUE;
}

int cap_word_xon(int, char**) {
    cap_set_xon(true);
    return RESULT_TRUE;
}

int cap_word_none(int, char**) {
    cap_set_xon(false);
    return RESULT_TRUE;
}

struct CapKeyword {
    const char* word;
    int (*action)(int argc, char** argv);
};

constexpr CapKeyword CAP_KEYWORDS[] = {
    {"open", cap_word_open},   {"save", cap_word_save}, {"zap", cap_word_zap},
    {"close", cap_word_close}, {"on", cap_word_on},     {"off", cap_word_off},
    {"xon", cap_word_xon},     {"none", cap_word_none},
};

// The usual decimal conversion taken as an unsigned 16-bit number: a sign is
// accepted (-1 is 65535), text that is no number gives 0.
unsigned size_word(const char* word) {
    return static_cast<unsigned>(std::strtol(word, nullptr, 10)) & 0xFFFF;
}

}  // namespace

int cmd_cap(int argc, char** argv) {
    if (argc == 1) return cap_show_status();
    for (const CapKeyword& k : CAP_KEYWORDS) {
        if (strcasecmp(argv[1], k.word) == 0) return k.action(argc, argv);
    }
    unsigned size = size_word(argv[1]);
    if (size < CAP_SIZE_MIN) return RESULT_INVALID;
    return cap_resize(size);
}

}  // namespace zek
