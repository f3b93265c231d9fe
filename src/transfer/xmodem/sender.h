// The XMODEM sender: the start wait, one block, and one open file with its
// name block (batch mode) and the EOT handshake. The receiver's start request
// picks the form: NAK the checksum form of 128-byte blocks, 'C' CRC-16 with
// 128-byte or 1K blocks.
#pragma once

#include <cstddef>

#include "core/control.h"
#include "transfer/xmodem/frame.h"
#include "transfer/run.h"

namespace zek {

constexpr unsigned char XM_PAD = CHAR_SUB;  // fills the last block past the end of the file

// What the receiver's start wait came to.
enum class XmStart {
    sum,        // NAK: checksum blocks
    crc,        // 'C': CRC-16 blocks
    timeout,    // nothing in time (the sender goes on as for NAK)
    cancelled,  // two CANs
    zmodem,     // a ZMODEM receiver's header
};

// Waits up to `ticks` ticks for the receiver's request; when several have
// come, the latest counts.
XmStart xm_wait_start(XmRun& run, int ticks);

// The form of the blocks sent.
struct XmForm {
    XmCheck check = XmCheck::sum;
    std::size_t block = XM_BLOCK_SIZE;  // 128, or 1024 for 1K blocks
};

// Sends the `size` (128 or 1024) bytes at `data` as block `number` until it is
// acknowledged: true when acknowledged (or Ignore chosen).
bool xm_send_block(XmRun& run, const unsigned char* data, std::size_t size, int number,
                   XmCheck check);

// Sends the open file of the run, in batch mode after its name block; in
// batch mode an empty `name` sends only the end of the batch. 1 sent, 0 failed.
// A request that ends what waits on the line when it begins is used.
int xm_send_file(XmRun& run, const char* name);

// The YMODEM file information after a name's zero byte: the length in
// decimal, a blank, the modification time in octal. Writes it at `out`
// (`room` bytes, zero-ended) and returns its length.
std::size_t xm_file_info(char* out, std::size_t room, std::uint64_t size, std::int64_t mtime);

}  // namespace zek
