// One run of a transfer command: what the receiver, the sender and the line
// primitives share while it lasts. The command makes it; nothing outlives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "serial/carrier_watch.h"

namespace zek {

struct HostFile;

constexpr std::size_t XM_BLOCK_SIZE = 128;    // data bytes of a block (SOH)
constexpr std::size_t XM_LARGE_SIZE = 1024;   // data bytes of a 1K block (STX)
constexpr std::size_t XM_WRITE_SIZE = 512;    // the receiver writes when this much is held
constexpr std::size_t XM_BUFFER_SIZE = 2048;  // held blocks, or a piece of the file sent
constexpr std::size_t XM_NAME_MAX = 15;       // characters of a name from the line

// How a block is checked.
enum class XmCheck {
    sum,  // 8-bit arithmetic sum (one byte)
    crc,  // CRC-16 (two bytes, high first)
};

// The receiver's request for the first block of a file (or its name).
struct XmRequest {
    XmCheck check = XmCheck::sum;  // how the blocks are checked
    bool asking_crc = false;       // the request is still 'C'
    bool quick = false;            // the 'C' requests wait a short while each, quietly
    int crc_tries = 0;             // 'C' requests made for this start
    bool header_seen = false;      // a block began since the request
};

struct XmRun {
    bool batch = true;         // name blocks announce the files
    bool show_trace = false;   // every byte sent is shown (view on)
    bool stop_noted = false;   // an xm_getc ended on the stop key, not yet looked at
    bool stopped = false;      // the stop key ended the attempts at the block sent
    bool unasked = false;      // the next block goes before the receiver asked for it
    CarrierWatch carrier;      // the far end's carrier: its loss ends the transfer at once
    HostFile* file = nullptr;  // the file being written or read
    XmRequest request;         // the receiver's start request
    bool plain_receiver = false;  // a batch went to an XMODEM-CRC receiver: no batch end
    unsigned char buffer[XM_BUFFER_SIZE] = {};  // blocks held, or a piece of the file
};

}  // namespace zek
