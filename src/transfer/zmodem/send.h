// The ZMODEM sender: a session of one or more files, streamed as the
// receiver allows, restarted at the receiver's ZRPOS after an error.
#pragma once

namespace zek {

struct ZSendOptions {
    bool escape_controls = false;  // escape every control character (sz -e)
    bool resume = false;           // ask the receiver to resume (sz -r)
};

// What became of one file.
enum class ZFileResult { done, skipped, failed, cannot_open };

// One session at a time; begun on the first file that opens, so that names
// that match nothing start none and keep nobody waiting.
void zm_send_begin(const ZSendOptions& options);
// Sends one file (a DOS path); the session starts with it if need be.
ZFileResult zm_send_file(const char* path);
// Ends the session (ZFIN, "OO") unless it failed or never began; true when
// nothing failed.
bool zm_send_end();

}  // namespace zek
