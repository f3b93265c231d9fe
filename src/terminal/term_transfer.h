// Transfers started from terminal mode with the stop key: S sends the files
// the user names with the protocol the far end's waiting request asks for,
// R receives; both come back to terminal mode with one line of summary.
// The watch here notes a receiver's request as it arrives.
#pragma once

#include <cstddef>

namespace zek {

// Received bytes: a lone 'C' or NAK at the end of what came is a receiver
// waiting for a send; any other text after it means it no longer waits.
void watch_requests(const unsigned char* bytes, std::size_t size);
// A run of terminal mode starts: its first byte follows nothing.
void watch_requests_begin();
// The stop key then S, and then R.
void term_send_files();
void term_receive_files();

}  // namespace zek
