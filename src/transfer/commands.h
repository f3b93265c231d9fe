// The eight transfer commands: r, rb, rn, ra receive; s, sb, sn, sa send.
#pragma once

#include <cstdint>

#include "transfer/estimate.h"
#include "transfer/run.h"

namespace zek {

// Receive handler for r, rb, rn and ra; the second letter picks the mode.
int cmd_receive(int argc, char** argv);
// Send handler for s, sb, sn and sa.
int cmd_send(int argc, char** argv);

// Receives in the run's mode; `names` are the argument words.
int xm_recv_files(XmRun& run, int count, char** names);
// Sends in the run's mode.
int xm_send_files(XmRun& run, int count, char** names);
// Sends one file: 1 sent, 0 failed, -1 it cannot be opened (skipped).
int xm_send_one(XmRun& run, char* name);
// For a caller: `message` (mirrored), then mirroring off for the transfer.
void begin_for_caller(const char* message);
// Mirroring on again for a caller; the keys typed meanwhile thrown away for
// the local user.
void end_transfer();

}  // namespace zek
