// The one progress display of every protocol. A protocol calls
//
//     progress_start(name, total);   // a file begins (total 0: not known)
//     progress_update(bytes);        // bytes of it done so far, as often as it likes
//     progress_end(ok);              // the file ended, completely or not
//
// and the display shows, on a terminal, one line rewritten in place at most
// ten times a second:
//
//     NAME  2.1 MiB of 8.0 MiB  26%  4.2 MiB/s  0:01 left
//
// the rate over the last second, and at the end (and as the only line when
// the screen is no terminal) the file's summary, on a line of its own:
//
//     NAME  8.0 MiB in 2.9 s, 2.8 MiB/s
//
// Sizes and rates are in IEC units (B, KiB, MiB, GiB). The XMODEM family
// shows a mark a block instead, its default (`set progress marks`); it asks
// for that with the options of progress_start and reports its blocks through
// progress_block. One file's display at a time: a second start ends the first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zek {

// How one file's display is shown beyond the plain progress_start(name, total).
struct ProgressOptions {
    bool marks = false;      // a mark a block (the XMODEM family under `set progress marks`)
    bool hidden = false;     // nothing at all (the trace of view on shows the bytes instead)
    std::uint64_t from = 0;  // the byte the file starts at (a resumed transfer)
};

// Begins the display of one file. `name` is the name as shown (printable);
// it is copied. `total` is its size in bytes, 0 when not known.
void progress_start(const char* name, std::uint64_t total, ProgressOptions options = {});

// `bytes` of the file are done (sent and acknowledged, or received): a count
// from the file's first byte, never less than the one before.
void progress_update(std::uint64_t bytes);

// The XMODEM family: block `count` (from 1) goes out or has come. A mark
// under the marks (lines of 50, each begun by its first block's number);
// nothing otherwise. The bytes are counted by progress_update alone.
void progress_block(int count);

// Ends the file's display: with `ok`, its summary (the line's last state
// replaced on a terminal); without, the line as it stands is ended. Under
// the marks nothing is added: "Transfer complete" follows the last mark.
void progress_end(bool ok);

// The texts the display writes, for the tests and for a protocol that must
// show the same forms elsewhere. `elapsed` and the rate's span are in
// microseconds; a rate of 0 is not yet known.
struct ProgressFigures {
    const char* name = "";
    std::uint64_t done = 0;   // bytes done
    std::uint64_t total = 0;  // 0: not known
    std::uint64_t rate = 0;   // bytes a second; 0: not yet known
};
// "NAME  2.1 MiB of 8.0 MiB  26%  4.2 MiB/s  0:01 left" (fewer parts when the
// total or the rate is not known); returns `out`.
char* progress_line_text(const ProgressFigures& f, char* out, std::size_t size);
// "NAME  8.0 MiB in 2.9 s, 2.8 MiB/s"; returns `out`.
char* progress_summary_text(const char* name, std::uint64_t bytes, Micros elapsed, char* out,
                            std::size_t size);
// "512 B", "2.1 KiB", "8.0 MiB", "1.5 GiB"; returns `out`.
char* progress_size_text(std::uint64_t bytes, char* out, std::size_t size);

}  // namespace zek
