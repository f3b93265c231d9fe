// The capture buffer and its file: one heap block for the whole run, filled by
// terminal mode, written to the capture file by successive saves.
#include "terminal/capture.h"

#include <cstdint>
#include <cstdlib>

#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "core/control.h"
#include "core/resettable.h"
#include "core/results.h"
#include "files/paths.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "terminal/capture_file.h"

namespace zek {
namespace {

struct CaptureState {
    unsigned char* buf_start = nullptr;   // first byte; null while no buffer
    unsigned char* buf_end = nullptr;     // one past the last byte
    unsigned char* write_pos = nullptr;   // where the next captured byte goes
    bool capturing = false;               // terminal mode stores received bytes
    bool xon_mode = false;                // XOFF before full, XON after a save
    CaptureFile* cap_file = nullptr;      // the open capture file, or none
    std::size_t in_file = 0;              // text at the buffer's start an idle flush wrote
    bool flush_failed = false;            // an idle flush failed: none until the next save
    std::size_t memory_limit = SIZE_MAX;  // largest block an allocation may have
};
CaptureState cap;
const Resettable capture_resets{capture_reset};

void* allocate(void* old, std::size_t size) {
    if (size > cap.memory_limit) return nullptr;
    return std::realloc(old, size);
}

// The answer to the -a question: one line read at the local keyboard, shown
// as it is typed. Only its first character counts.
int read_answer() {
    constexpr int ANSWER_MAX = 39;
    char answer[ANSWER_MAX + 1];
    kbd_read_line(answer, ANSWER_MAX, {.keeps_controls = true});
    return static_cast<unsigned char>(answer[0]);
}

// Text that an idle flush wrote and the buffer no longer holds (a backspace
// took it back, a zap or a close without saving dropped it) leaves the file
// too: the file holds exactly what the saves would have written.
void take_back_to(std::size_t kept) {
    if (cap.in_file <= kept) return;
    capture_file_take_back(cap.cap_file, cap.in_file - kept);
    cap.in_file = kept;
}

bool is_append_option(const char* option) {
    const char* letters = option_arg(option);
    return letters && (letters[0] == 'a' || letters[0] == 'A');
}

}  // namespace

int cap_alloc(std::size_t size) {
    if (cap.buf_start) return RESULT_TRUE;
    auto* block = static_cast<unsigned char*>(allocate(nullptr, size));
    if (!block) return RESULT_FALSE;
    cap.buf_start = cap.write_pos = block;
    cap.buf_end = block + size;
    return RESULT_TRUE;
}

int cap_resize(unsigned size) {
    if (!cap.buf_start || size == 0) return RESULT_INVALID;
    long reserve = cap.xon_mode ? CAP_XON_RESERVE : 0;
    if (static_cast<long>(cap_used()) > static_cast<long>(size) - reserve) {
        show_error("NEW BUFFER SMALLER THAN EXISTING TEXT SIZE - SAVE FIRST");
        return RESULT_FALSE;
    }
    unsigned used = cap_used();
    auto* block = static_cast<unsigned char*>(allocate(cap.buf_start, size));
    if (!block) {
        show_error("Insufficient Memory for Buffer.");
        return RESULT_FALSE;
    }
    cap.buf_start = block;
    cap.write_pos = block + used;
    cap.buf_end = block + size;
    return RESULT_TRUE;
}

int cap_open(const char* name, const char* option) {
    if (cap.cap_file) {
        show_error("FILE ALREADY OPEN");
        return RESULT_FALSE;
    }
    bool empty_it = false;
    if (is_append_option(option) && file_exists(name)) {
        out_printf("File `%s' already exists. Overwrite, Append or Enter again ? ", name);
        int answer = read_answer();
        if (answer == 0) return RESULT_FALSE;
        empty_it = answer == 'o' || answer == 'O';
    }
    cap.cap_file = capture_file_open(name, empty_it);
    cap.in_file = 0;
    cap.flush_failed = false;
    if (!cap.cap_file) {
        out_printf("Can't open %s\n", name);
        return RESULT_FALSE;
    }
    return RESULT_TRUE;
}

int cap_save(int handshake) {
    if (!cap.cap_file) {
        show_error("NO CAPTURE FILE OPEN !!!");
        return RESULT_FALSE;
    }
    int result = RESULT_TRUE;
    if (!capture_file_write(cap.cap_file, cap.buf_start + cap.in_file, cap_used() - cap.in_file)) {
        show_error("writing file");
        result = RESULT_FALSE;
    }
    cap_reset();
    if (handshake) {
        if (mdm_ready()) {
            show_error("OVERRUN: DATA LOST");
            result = RESULT_FALSE;
        }
        mdm_putc(CHAR_XON);
        flush_output();
    }
    return result;
}

int cap_close() {
    if (!cap.cap_file) {
        show_error("NO CAPTURE FILE OPEN !!!");
        return RESULT_FALSE;
    }
    cap_offer_save();
    take_back_to(0);
    bool closed = capture_file_close(cap.cap_file);
    cap.cap_file = nullptr;
    cap.capturing = false;
    return closed ? RESULT_TRUE : RESULT_FALSE;
}

bool cap_file_is_open() {
    return cap.cap_file != nullptr;
}

int cap_set_capture(int on) {
    if (!cap.buf_start) {
        show_error("NO CAPTURE BUFFER ALLOCATED");
        return RESULT_FALSE;
    }
    if (!cap.cap_file) {
        show_error("NO CAPTURE FILE OPEN !!!");
        return RESULT_FALSE;
    }
    cap.capturing = on == 1;
    out_printf("Capture %s\n", cap.capturing ? "ON" : "Off");
    return RESULT_TRUE;
}

void cap_zap() {
    if (cap_report_empty()) return;
    if (!ask_yes_no("ZAP Capture buffer Y/N ? ")) return;
    take_back_to(0);
    cap_reset();
}

bool cap_xon() {
    return cap.xon_mode;
}

void cap_set_xon(bool on) {
    cap.xon_mode = on;
}

unsigned cap_used() {
    return static_cast<unsigned>(cap.write_pos - cap.buf_start);
}

unsigned cap_free() {
    return static_cast<unsigned>(cap.buf_end - cap.write_pos);
}

void cap_reset() {
    cap.write_pos = cap.buf_start;
    cap.in_file = 0;
    cap.flush_failed = false;
}

bool cap_unflushed() {
    return cap.cap_file && !cap.flush_failed && cap_used() > cap.in_file;
}

void cap_flush_idle() {
    if (!cap_unflushed()) return;
    if (capture_file_append_whole(cap.cap_file, cap.buf_start + cap.in_file,
                                  cap_used() - cap.in_file)) {
        cap.in_file = cap_used();
        return;
    }
    show_error("writing file");
    cap.flush_failed = true;
}

void cap_save_at_end() {
    if (!cap.cap_file) return;
    cap_save(0);
    capture_file_close(cap.cap_file);
    cap.cap_file = nullptr;
    cap.capturing = false;
}

void cap_offer_save() {
    if (cap_used() == 0) return;
    if (ask_on_own("Save Capture buffer first Y/N ? ", true)) cap_save(0);
}

bool cap_report_empty() {
    if (cap_used() != 0) return false;
    out_printf("\nCapture buffer EMPTY\a\n");
    return true;
}

bool cap_capturing() {
    return cap.capturing;
}

CapStore cap_store(int byte) {
    if (cap.write_pos >= cap.buf_end) return CAP_FULL;
    if (byte == KEY_BS) {
        if (cap.write_pos > cap.buf_start) --cap.write_pos;
        take_back_to(cap_used());
    } else {
        *cap.write_pos++ = static_cast<unsigned char>(byte);
    }
    return CAP_STORED;
}

void cap_limit_memory(std::size_t bytes) {
    cap.memory_limit = bytes;
}

void capture_reset() {
    std::free(cap.buf_start);
    capture_file_close(cap.cap_file);
    cap = CaptureState{};
}

}  // namespace zek
