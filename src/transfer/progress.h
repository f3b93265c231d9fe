// What a transfer shows while it runs: a mark per block (lines of 50, each
// begun by the number of its first block), or a progress line with bytes,
// total, percent, rate and time left, and a closing summary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/run.h"

namespace zek {

// Starts the display of one file; `shown` false shows nothing (view on).
// `total` counts when `known`.
void xm_progress_begin(XmRun& run, bool shown, std::uint64_t total, bool known);

// Block `count` of this file (from 1), of `bytes` data bytes, sent or received.
void xm_progress_block(XmRun& run, int count, std::size_t bytes);

// "Transfer complete\n"; with the progress line, its last state before and
// the summary (bytes, seconds, rate) after.
void xm_transfer_complete(XmRun& run);

}  // namespace zek
