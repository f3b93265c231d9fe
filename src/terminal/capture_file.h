// The capture file's only contact with the host's files: open, write, close.
// Saves must reach the host at once, so that a failing write is reported by
// the save that made it, not by a close much later.
#pragma once

#include <cstddef>
#include <string>

namespace zek {

struct CaptureFile;

// The DOS path of `name` with the current drive and directory made explicit,
// so that a later cd does not move a file opened now (the log's too).
std::string fixed_path(const char* name);

// Opens `name` for writing at its end (created when missing), or emptied
// first with `empty_it`. Null when it cannot be opened.
CaptureFile* capture_file_open(const char* name, bool empty_it);
// Writes the bytes unchanged and hands them to the host; false when any of
// them could not be written, or the file is no longer there to hold them.
bool capture_file_write(CaptureFile* file, const unsigned char* data, std::size_t size);
// As capture_file_write, but all or nothing: a write that fails part way is
// taken back, so that the file holds what it held before.
bool capture_file_append_whole(CaptureFile* file, const unsigned char* data, std::size_t size);
// Takes the last `count` bytes off the end of the file; false when the file
// is gone or shorter than that.
bool capture_file_take_back(CaptureFile* file, std::size_t count);
// Closes the file; false when the host reports a failure.
bool capture_file_close(CaptureFile* file);

}  // namespace zek
