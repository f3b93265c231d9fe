// The XMODEM sender: the start wait, one block, and one open file with its
// name block (batch mode) and the EOT handshake.
#pragma once

namespace zek {

constexpr unsigned char XM_PAD = 0x1A;  // fills the last block past the end of the file

// Waits for the receiver's request: XM_NAK, XM_CAN or XM_TIMEOUT.
int xm_wait_start();

// Sends the 128 bytes at `data` as block `number` until acknowledged:
// 1 when acknowledged (or Ignore chosen), 0 when it failed.
int xm_send_block(const unsigned char* data, int number);

// Sends the open file of the transfer state, in batch mode after its name
// block; in batch mode an empty `name` sends only the end of the batch.
int xm_send_file(const char* name);

}  // namespace zek
