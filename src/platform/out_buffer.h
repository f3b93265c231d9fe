// Bytes held for a line's descriptor until its next flush, and the write that
// empties them: shared by the pseudo-terminal and the serial port.
#pragma once

#include <cstddef>
#include <cstring>

namespace zek {

// Writes all the bytes to `fd`, sleeping while it is full; SIGTERM and SIGHUP
// still end the program meanwhile. Returns 0, or the errno of the write that
// failed (EIO for a hang-up).
int write_all_bytes(int fd, const unsigned char* data, std::size_t size);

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
    // write_all_bytes of the held bytes; the buffer is empty afterwards.
    int write_to(int fd) {
        int error = write_all_bytes(fd, bytes_, used_);
        used_ = 0;
        return error;
    }
    void clear() { used_ = 0; }

  private:
    unsigned char bytes_[N];  // bytes waiting to be written
    std::size_t used_ = 0;
};

}  // namespace zek
