// The XMODEM receiver: one block, and one file in named or batch mode. With
// crc on it asks for CRC-16 with 'C' (three tries, then NAK and the checksum
// form); 128-byte (SOH) and 1K (STX) blocks are taken in either form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/run.h"

namespace zek {

constexpr int XM_BLOCK_FAILED = 0;    // xm_recv_block: given up
constexpr int XM_BLOCK_RECEIVED = 1;  // the block is at dest (or Ignore was chosen)
constexpr int XM_BLOCK_END = 2;       // the sender ended the file (EOT)

constexpr int XM_FILE_FAILED = 0;     // xm_recv_file: nothing more of this transfer
constexpr int XM_FILE_RECEIVED = 1;   // the file arrived whole
constexpr int XM_FILE_END_BATCH = 2;  // the sender ended the batch

// Room a batch receive gives xm_recv_file for the name it takes from the line.
constexpr int XM_NAME_BUFFER = 64;

// Receives one block into `dest` (room for 1K); `prev` is the number of
// blocks of this file received so far, -1 for the name block. `size` is set
// to the data bytes of the block (128 or 1024).
int xm_recv_block(XmRun& run, unsigned char* dest, int prev, std::size_t& size);

// Receives one file. In named mode `name` is the file to create; in batch
// mode the name from the sender is put into `name` (XM_NAME_BUFFER bytes).
int xm_recv_file(XmRun& run, char* name);

// Takes the name from a name block of `size` bytes into `name` (16 bytes or
// more): the part after the last \\, : or /, then cut to 15 bytes (never
// inside a UTF-8 character). False when the name holds a control character
// (C0, DEL, or a C1 control in UTF-8).
bool xm_take_received_name(const unsigned char* block, std::size_t size, char* name);
// How many bytes of `name` (`size` long) to keep so that at most `max` stay
// and no UTF-8 character is cut in two.
std::size_t xm_name_cut(const char* name, std::size_t size, std::size_t max);
// False when `name` holds a control character (C0, DEL, or a C1 control in
// UTF-8): such a name is never created.
bool xm_name_is_clean(const char* name);

// True when a name from the line may be created: not empty, not . or .., and
// no control character (`clean`).
bool xm_name_creatable(const char* name, bool clean);

// The YMODEM file information of a name block of `size` bytes.
struct XmFileInfo {
    bool has_length = false;  // decimal digits after the name's zero byte, then blank or zero
    std::uint64_t length = 0;
    bool has_mtime = false;  // octal digits after the length's blank
    std::int64_t mtime = 0;  // seconds since 1970
};
XmFileInfo xm_take_file_info(const unsigned char* block, std::size_t size);

}  // namespace zek
