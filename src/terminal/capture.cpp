// The capture buffer and its file.
#include "terminal/capture.h"

#include <new>

namespace zek {
namespace {
struct CaptureState {
    unsigned char* buf_start = nullptr;  // first byte; null while no buffer
    unsigned char* buf_end = nullptr;    // one past the last byte
    unsigned char* write_pos = nullptr;  // where the next captured byte goes
};
CaptureState cap;
}  // namespace

int cap_alloc(std::size_t size) {
    if (cap.buf_start) return 1;
    cap.buf_start = new (std::nothrow) unsigned char[size];
    if (!cap.buf_start) return 0;
    cap.buf_end = cap.buf_start + size;
    cap.write_pos = cap.buf_start;
    return 1;
}

bool cap_file_is_open() { return false; }

void cap_close() {}

}  // namespace zek
