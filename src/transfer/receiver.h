// The XMODEM receiver: one block, and one file in named or batch mode.
#pragma once

namespace zek {

constexpr int XM_BLOCK_FAILED = 0;    // xm_recv_block: given up
constexpr int XM_BLOCK_RECEIVED = 1;  // the block is at dest (or Ignore was chosen)
constexpr int XM_BLOCK_END = 2;       // the sender ended the file (EOT)

constexpr int XM_FILE_FAILED = 0;     // xm_recv_file: nothing more of this transfer
constexpr int XM_FILE_RECEIVED = 1;   // the file arrived whole
constexpr int XM_FILE_END_BATCH = 2;  // the sender ended the batch

// Room a batch receive gives xm_recv_file for the name it takes from the line.
constexpr int XM_NAME_BUFFER = 64;

// Receives one block into the 128 bytes at `dest`; `prev` is the number of
// blocks of this file received so far, -1 for the name block.
int xm_recv_block(unsigned char* dest, int prev);

// Receives one file. In named mode `name` is the file to create; in batch
// mode the name from the sender is put into `name` (XM_NAME_BUFFER bytes).
int xm_recv_file(char* name);

// Takes the name from a name block into `name` (16 bytes or more): at most 15
// characters, only the part after the last \\, : or /. False when the name
// holds a control character (C0, DEL, or a C1 control in UTF-8).
bool xm_take_received_name(const unsigned char* block, char* name);

// True when a name from the line may be created: not empty, not . or .., and
// no control character (`clean`).
bool xm_name_creatable(const char* name, bool clean);

}  // namespace zek
