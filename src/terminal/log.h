// The log of terminal mode: every byte received written to a file as it
// arrives, raw or stripped to plain text, beside the capture buffer and
// independent of it. The file stays open while the log is on; each write is
// handed to the host at once, so the file trails the screen by nothing and
// every way out leaves it whole.
#pragma once

#include <cstddef>

namespace zek {

// Opens the log; `append` keeps what the file holds, `strip` writes plain
// text. An existing file is replaced only after a yes at the prompt. A log
// already open is closed first. A named result.
int log_open(const char* name, bool append, bool strip);
// Closes the log, if one is open.
void log_close();
bool log_is_open();
// The log line of `log` alone: the file and its bytes, or that none is open.
void log_show();
// The stop key's L: closes an open log, or opens the last one again, appending.
void log_toggle();
// Received bytes to the log, as they came (stripped when asked). A failed
// write closes the log with one message.
void log_write(const unsigned char* bytes, std::size_t size);
// A line's time stamp to the log; never stripped.
void log_stamp(const char* text);

}  // namespace zek
