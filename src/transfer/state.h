// The transfer state that the receiver, the sender and the transfer commands
// share: one copy for the whole run.
#pragma once

#include <cstddef>

namespace zek {

struct HostFile;

constexpr std::size_t XM_BLOCK_SIZE = 128;   // data bytes of a block
constexpr std::size_t XM_BUFFER_BLOCKS = 4;  // blocks written or read at once
constexpr std::size_t XM_BUFFER_SIZE = XM_BLOCK_SIZE * XM_BUFFER_BLOCKS;
constexpr std::size_t XM_NAME_MAX = 15;  // characters of a name from the line

struct TransferState {
    unsigned char xfer_buffer[XM_BUFFER_SIZE] =
        {};                    // four received blocks, or a piece of the file sent
    bool batch_mode = true;    // name blocks announce the files
    bool show_trace = false;   // every byte sent is shown (view on)
    bool trace_text = false;   // the trace shows data bytes as text (view ascii)
    bool no_progress = false;  // no progress marks while receiving
    HostFile* file = nullptr;  // the file being written or read
};

TransferState& transfer_state();

// Back to the start values, for tests.
void transfer_reset();

}  // namespace zek
