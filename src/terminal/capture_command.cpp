// The cap command: the capture status line, the eight keywords, or a new
// buffer size.
#include "terminal/capture_command.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "console/output.h"
#include "core/results.h"
#include "terminal/capture.h"

namespace zek {
namespace {

constexpr long CAP_SIZE_MIN = 1024;   // smallest size the command gives the buffer
constexpr long CAP_SIZE_MAX = 65535;  // largest

int cap_show_status() {
    out_printf("Capture %s ", cap_capturing() ? "ON" : "OFF");
    out_printf(", File %s ", cap_file_is_open() ? "OPEN" : "CLOSED");
    // Without a buffer both pointers behind this count are null, so it prints 0.
    out_printf(", %u bytes free", cap_free());
    out_printf(", Xon/Xoff %s\n", cap_xon() ? "ACTIVE" : "NOT USED");
    return RESULT_TRUE;
}

int cap_word_open(int argc, char** argv) {
    if (argc < 3) return RESULT_INVALID;
    // The option counts only when it is the last of exactly four words; with more words the file
    // opens as if none was given.
    return cap_open(argv[2], argc == 4 ? argv[3] : nullptr);
}

int cap_word_save(int, char**) {
    return cap_save(0);
}

// Succeeds even when the buffer was empty or the user answered no.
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
    // The result is dropped: without a buffer or an open file a message appears, yet the command
    // still succeeds.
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

// A size word: decimal digits after an optional sign. False for any other text.
bool size_word(const char* word, long& size) {
    char* end = nullptr;
    // strtol sets errno only on failure, so a stale ERANGE would spoil a good number.
    errno = 0;
    size = std::strtol(word, &end, 10);
    // An overflowing number becomes -1 or 65536, both outside the limits, so cmd_cap refuses it
    // with the range message.
    if (errno == ERANGE) size = size < 0 ? -1 : CAP_SIZE_MAX + 1;
    // The first test rejects an empty word, the second trailing text such as "2048x".
    return end != word && *end == '\0';
}

}  // namespace

int cmd_cap(int argc, char** argv) {
    if (argc == 1) return cap_show_status();
    for (const CapKeyword& k : CAP_KEYWORDS) {
        if (strcasecmp(argv[1], k.word) == 0) return k.action(argc, argv);
    }
    long size = 0;
    if (!size_word(argv[1], size)) return RESULT_INVALID;
    if (size < CAP_SIZE_MIN || size > CAP_SIZE_MAX) {
        err_printf("Capture size %s refused: it must be %ld to %ld\n", argv[1], CAP_SIZE_MIN,
                   CAP_SIZE_MAX);
        return RESULT_FALSE;
    }
    // The range check makes the cast lossless. The resize can still refuse: in xon mode 1024
    // leaves 1024 - 300 = 724 bytes for existing text.
    return cap_resize(static_cast<unsigned>(size));
}

}  // namespace zek
