// The Kermit receiver: waits for the sender's Send-Init, then takes files
// until the break, by the received-name rules of a batch receive.
#pragma once

namespace zek {

struct KReceiveOptions {
    bool overwrite = false;  // an existing file is replaced (else the file is refused)
    bool seven_bit = false;  // the line has 7 data bits: ask for eighth-bit prefixing
};

struct KReceiveCounts {
    int received = 0;
    int skipped = 0;
    int failed = 0;
};

// Runs one transfer; true when it ended with the sender's break and no file
// failed.
bool kermit_receive(const KReceiveOptions& options, KReceiveCounts& counts);

}  // namespace zek
