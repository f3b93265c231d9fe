// Bytes held for a line's descriptor until its next flush, and the write that
// empties them: shared by the pseudo-terminal and the serial port.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/line_wait.h"
#include "platform/platform.h"

namespace zek {

// Writes data[done, size) to `fd`, counting the bytes taken in `done` as
// they go, so that a write cut short by the end of the program is taken up
// where it stopped. Sleeps while `fd` is full, but never `stall_us` without
// a byte taken, nor past `deadline`; SIGTERM and SIGHUP still end the program
// meanwhile. Returns 0, ETIMEDOUT when the time ran out, ECANCELED when the
// host's keys ended the wait (line_waits_watch_keys), or the errno of the
// write that failed (EIO for a hang-up).
int write_all_bytes(int fd, const unsigned char* data, std::size_t size, std::size_t& done,
                    Micros stall_us, Micros deadline);

template <std::size_t N>
class OutBuffer {
  public:
    // Appends the bytes, emptying the buffer through `flush` whenever it fills.
    template <typename Flush>
    void append(const unsigned char* data, std::size_t size, Flush flush) {
        while (size > 0) {
            if (used_ == N) {
                flush();
                if (used_ == N) return;  // the flush could not empty it: the line is gone
            }
            std::size_t take = size < N - used_ ? size : N - used_;
            std::memcpy(bytes_ + used_, data, take);
            used_ += take;
            data += take;
            size -= take;
        }
    }
    // write_all_bytes of the held bytes; the buffer is empty afterwards,
    // whatever became of them.
    int write_to(int fd, Micros stall_us, Micros deadline = WAIT_FOREVER) {
        int error = write_all_bytes(fd, bytes_, used_, taken_, stall_us, deadline);
        clear();
        return error;
    }
    // write_to with the rule of a line's far end: one that takes no byte for
    // LINE_STALL_US is not reading, and what it does not take is dropped,
    // with one notice; until it takes bytes again the line waits for it no
    // more. `deadline` bounds last words, which drop without a notice. The
    // host's keys cutting a wait short count as the far end not reading.
    int send(int fd, Micros deadline = WAIT_FOREVER) {
        if (empty()) return 0;
        int error = write_to(fd, not_reading_ ? 0 : LINE_STALL_US, deadline);
        if (error == ECANCELED) {
            not_reading_ = true;
        } else if (error != ETIMEDOUT) {
            not_reading_ = false;
        } else if (!not_reading_ && deadline == WAIT_FOREVER) {
            not_reading_ = true;
            line_tell("\nLine: the far end is not reading; what is sent to it is dropped\n");
        }
        return error;
    }
    bool empty() const { return used_ == 0; }
    void clear() { used_ = taken_ = 0; }

  private:
    unsigned char bytes_[N];  // bytes waiting to be written
    std::size_t used_ = 0;
    std::size_t taken_ = 0;     // of those, the ones the descriptor has taken
    bool not_reading_ = false;  // the far end stopped taking bytes: they are dropped
};

}  // namespace zek
