// The capture buffer and its file: one buffer for the whole run that terminal
// mode fills with what arrives on the line, written to the capture file on
// demand, when full, at close, or after the far end was stopped with XOFF.
#pragma once

#include <cstddef>

namespace zek {

constexpr unsigned CAP_XON_RESERVE = 300;  // room kept behind XOFF in xon mode

// Allocates the capture buffer once; 1 on success, 0 when memory is short.
int cap_alloc(std::size_t size);
// A new size keeping the text: 1, 0 after a message, -1 without a buffer or for 0.
int cap_resize(unsigned size);
// Opens the capture file for appending; with the option -a asks first when it
// exists. 1 when open, 0 after a message or an empty answer.
int cap_open(const char* name, const char* option);
// Writes the text to the file and empties the buffer; with the handshake also
// the overrun check and XON. 1, or 0 after a message.
int cap_save(int handshake);
// Offers to save, closes the file, switches capture off. 1, or 0 on failure.
int cap_close();
bool cap_file_is_open();
// Capture on (1) or off (any other value); needs a buffer and an open file.
int cap_set_capture(int on);
// Asks, then empties the buffer; the file keeps what the saves wrote.
void cap_zap();
// Xon mode: XOFF to the far end before the buffer fills, XON after a save.
bool cap_xon();
void cap_set_xon(bool on);
unsigned cap_used();
unsigned cap_free();
void cap_reset();
void cap_offer_save();
// Text in the buffer that is not yet in the open capture file.
bool cap_unflushed();
// While terminal mode is idle: appends the text not yet in the file, and
// keeps it in the buffer, so the file trails the screen by moments while the
// buffer, its free space and the saves stay as they were. A later backspace,
// zap or close without saving takes the written text back out of the file.
// A failure is reported once; the next save tries again.
void cap_flush_idle();
// On the way out, asking nothing: the text is saved and the file closed.
void cap_save_at_end();
// Prints the empty-buffer message and returns true when there is no text.
bool cap_report_empty();
bool cap_capturing();

// How a received byte fared in cap_store.
enum CapStore {
    CAP_STORED,  // stored, or a backspace took back the last byte (or found none)
    CAP_FULL,    // no room: nothing changed
};
// Stores one received byte; a backspace takes back the last byte instead.
CapStore cap_store(int byte);

// Allocations above `bytes` fail, as on a machine short of memory: for tests.
void cap_limit_memory(std::size_t bytes);
// No buffer, no file, capture and xon mode off: for tests.
void capture_reset();

}  // namespace zek
