// The Kermit sender: one Send-Init, then for each file its name, its
// attributes, its data and its end, and a break at the end of the batch.
#pragma once

#include "transfer/kermit/link.h"

namespace zek {

enum class KFileResult { sent, skipped, cannot_open, failed };

struct KSendState {
    KLink link;
    bool started = false;        // the Send-Init was answered
    bool failed = false;         // the transfer is over for good
    bool batch_stopped = false;  // the receiver asked for no more files
    int seq = 0;                 // the next packet's number
};

// The session begins; nothing is sent until the first file (or the end).
void kermit_send_begin(KSendState& s);
// Sends one file; starts the session first when needed.
KFileResult kermit_send_file(KSendState& s, const char* path);
// The break that ends the batch; false when the transfer failed.
bool kermit_send_end(KSendState& s);

}  // namespace zek
