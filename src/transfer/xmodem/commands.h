// The eight transfer commands: r, rb, rn, ra receive; s, sb, sn, sa send.
#pragma once

#include <cstdint>

#include "transfer/estimate.h"
#include "transfer/run.h"

namespace zek {

// The handlers, one for each mode: r and rb receive a batch, rn and ra the
// named files; s and sb send a batch, sn and sa the named files.
int cmd_receive_batch(int argc, char** argv);
int cmd_receive_named(int argc, char** argv);
int cmd_send_batch(int argc, char** argv);
int cmd_send_named(int argc, char** argv);

// Receives in the run's mode; `names` are the argument words.
int xm_recv_files(XmRun& run, int count, char** names);
// Sends in the run's mode.
int xm_send_files(XmRun& run, int count, char** names);
// Sends one file: 1 sent, 0 failed, -1 it cannot be opened (skipped).
int xm_send_one(XmRun& run, char* name);
// For a caller: the word to start their send (mirrored), mirroring off for
// the transfer, and a second for them to start it. Nothing for the local user.
void begin_receive_for_caller();
// For a caller: the word to start their receive, then mirroring off.
void begin_send_for_caller();
// Mirroring on again for a caller; the keys typed meanwhile thrown away for
// the local user.
void end_transfer();

}  // namespace zek
