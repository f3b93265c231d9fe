#include "terminal/log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/input.h"
#include "console/output.h"
#include "core/resettable.h"
#include "core/results.h"
#include "files/printable.h"
#include "platform/files.h"
#include "terminal/capture_file.h"
#include "terminal/log_strip.h"

namespace zek {
namespace {

constexpr std::size_t STRIP_PIECE = 4096;  // bytes stripped in one go

struct LogState {
    HostFile* file = nullptr;  // the open log, or none
    std::string path;          // its DOS path, fixed when it was opened
    bool strip = false;        // plain text: sequences and CRs left out
    StripState strip_state;    // where the stripping is between pieces
    std::string last_path;     // the last log opened, for the stop key's L
    bool last_strip = false;   // whether it was stripped
};
LogState logs;
const Resettable log_resets{[] {
    if (logs.file) file_close(logs.file);
    logs = LogState{};
}};

const char* shown_name(const std::string& path, char* shown, std::size_t size) {
    return printable_name(path.c_str(), shown, size);
}

// The file in place of the log open before, or the message that it could
// not be opened (the log open before then stays).
bool open_file(const std::string& path, bool append, bool strip) {
    HostFile* file = append ? file_open_append(path.c_str()) : file_create(path.c_str());
    char shown[PRINTABLE_NAME_SIZE];
    if (!file) {
        err_printf("Can't open the log %s\n", shown_name(path, shown, sizeof shown));
        return false;
    }
    log_close();
    logs.file = file;
    logs.path = path;
    logs.strip = strip;
    logs.strip_state = StripState::ground;
    logs.last_path = path;
    logs.last_strip = strip;
    return true;
}

// The write failed (a full disk, a file gone): the log ends, terminal mode goes on.
void end_after_failure() {
    char shown[PRINTABLE_NAME_SIZE];
    file_close(logs.file);
    logs.file = nullptr;
    err_printf("\n*** Log %s: write failed, the log is closed ***\n",
               shown_name(logs.path, shown, sizeof shown));
}

void write_out(const unsigned char* bytes, std::size_t size) {
    if (!logs.file || size == 0) return;
    if (!file_write(logs.file, bytes, size) || !file_flush(logs.file)) end_after_failure();
}

}  // namespace

int log_open(const char* name, bool append, bool strip) {
    std::string path = fixed_path(name);
    if (!append && file_exists(path.c_str())) {
        char shown[PRINTABLE_NAME_SIZE];
        char question[PRINTABLE_NAME_SIZE + 40];
        std::snprintf(question, sizeof question, "File `%s' exists. Replace it (y/n) ? ",
                      shown_name(path, shown, sizeof shown));
        int yes = ask_yes_no(question);
        out_printf("\n");
        if (!yes) return RESULT_FALSE;
    }
    return open_file(path, append, strip) ? RESULT_TRUE : RESULT_FALSE;
}

void log_close() {
    if (!logs.file) return;
    HostFile* file = logs.file;
    logs.file = nullptr;
    if (!file_close(file)) {
        char shown[PRINTABLE_NAME_SIZE];
        err_printf("*** Log %s: write failed ***\n", shown_name(logs.path, shown, sizeof shown));
    }
}

bool log_is_open() {
    return logs.file != nullptr;
}

void log_show() {
    if (!logs.file) {
        out_printf("No log open\n");
        return;
    }
    char shown[PRINTABLE_NAME_SIZE];
    std::int64_t length = file_length(logs.file);
    out_printf("Log %s%s: %lld bytes\n", shown_name(logs.path, shown, sizeof shown),
               logs.strip ? " (stripped)" : "", static_cast<long long>(length < 0 ? 0 : length));
}

void log_toggle() {
    char shown[PRINTABLE_NAME_SIZE];
    if (logs.file) {
        log_close();
        out_printf("\n[Log off: %s]\n", shown_name(logs.path, shown, sizeof shown));
        return;
    }
    if (logs.last_path.empty()) {
        out_printf("\n[No log yet: leave terminal mode and give log FILE]\n");
        return;
    }
    if (open_file(logs.last_path, true, logs.last_strip))
        out_printf("\n[Log on: %s]\n", shown_name(logs.path, shown, sizeof shown));
}

void log_write(const unsigned char* bytes, std::size_t size) {
    if (!logs.file) return;
    if (!logs.strip) {
        write_out(bytes, size);
        return;
    }
    unsigned char piece[STRIP_PIECE];
    while (size > 0 && logs.file) {
        std::size_t n = size < STRIP_PIECE ? size : STRIP_PIECE;
        write_out(piece, strip_bytes(logs.strip_state, bytes, n, piece));
        bytes += n;
        size -= n;
    }
}

void log_stamp(const char* text) {
    write_out(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

}  // namespace zek
