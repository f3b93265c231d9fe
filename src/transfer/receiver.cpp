// The XMODEM receiver. A block is read back to back from the driver's queue;
// files are written four blocks at a time, after a block is accepted and
// before its ACK, while the sender waits.
#include "transfer/receiver.h"

#include <cstring>

#include "console/output.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "serial/settings.h"
#include "transfer/state.h"
#include "transfer/wire.h"

namespace zek {
namespace {

constexpr int XM_ATTEMPTS = 10;     // attempts at one block before the question
constexpr int FIRST_TIMEOUT = 120;  // ticks for a name block or an unannounced first block
constexpr int BLOCK_TIMEOUT = 50;   // ticks for the first header of any other block
constexpr int REPEAT_TIMEOUT = 40;  // ticks for the header after a failed attempt
constexpr int MARKS_PER_LINE = 50;  // progress marks on one line
constexpr unsigned char TIMED_OUT_BYTE = 0xFE;  // stored for a data byte that never came

// What one attempt at a block came to.
enum Attempt {
    ATTEMPT_BLOCK,      // the expected block arrived whole
    ATTEMPT_END,        // EOT with a quiet line after it
    ATTEMPT_CANCELLED,  // the second CAN in a row
    ATTEMPT_ERROR,      // a bad or missing block: NAK it
    ATTEMPT_UNCOUNTED,  // a duplicate or a single CAN: nothing to NAK
};

// The rest of a block after its SOH: number, complement, data and checksum.
Attempt read_block_body(unsigned char* dest, int prev) {
    int expected = (prev + 1) & 0xFF;
    int previous = prev & 0xFF;
    int number = xm_getc(1);
    int complement = xm_getc(1);
    if (number + complement != 255) {
        out_printf("\nSector number error");
        return ATTEMPT_ERROR;
    }
    if (number == expected) {
        unsigned sum = 0;
        bool in_time = true;  // every data byte came within its tick
        for (std::size_t i = 0; i < XM_BLOCK_SIZE; ++i) {
            int c = xm_getc(1);
            in_time = in_time && c != XM_TIMEOUT;
            dest[i] = c == XM_TIMEOUT ? TIMED_OUT_BYTE : static_cast<unsigned char>(c);
            sum += dest[i];
        }
        sum &= 0xFF;
        // The 8-bit sum matches one damaged block in 256: a block with a byte
        // that came late, or with more bytes than a block holds (the sender
        // waits for our answer, so nothing of its own follows the sum), is
        // not what was sent, whatever its sum.
        bool sum_matches = xm_getc(1) == static_cast<int>(sum);
        if (sum_matches && in_time && !mdm_ready()) return ATTEMPT_BLOCK;
        out_printf("\nChecksum error, expected <%x>", sum);
        return ATTEMPT_ERROR;
    }
    if (number == previous) {
        out_printf("\nReceived duplicate sector %d\n", prev);
        xm_purge();
        xm_putc(XM_ACK);
        return ATTEMPT_UNCOUNTED;
    }
    out_printf("\nSynchronization error");
    return ATTEMPT_ERROR;
}

// One attempt: the header byte `c` and what follows it.
Attempt judge_header(int c, int last, unsigned char* dest, int prev) {
    if (c == XM_SOH) return read_block_body(dest, prev);
    if (c == XM_EOT && xm_getc(1) == XM_TIMEOUT) return ATTEMPT_END;
    if (c == XM_CAN) {
        if (last != XM_CAN) return ATTEMPT_UNCOUNTED;
        out_printf("\nSender CANcelled\n");
        return ATTEMPT_CANCELLED;
    }
    if (c == XM_TIMEOUT)
        out_printf("\nTimeout");
    else
        out_printf("\nReceived [%0x] for sector header", c);
    return ATTEMPT_ERROR;
}

// Up to ten attempts; the result of the one that ended them, or
// ATTEMPT_ERROR when they ran out or the stop key was pressed.
Attempt run_attempts(unsigned char* dest, int prev, int timeout) {
    int last = 0;
    for (int errors = 0; errors < XM_ATTEMPTS; ++errors) {
        int c = xm_getc(timeout);
        Attempt a = judge_header(c, last, dest, prev);
        if (a == ATTEMPT_BLOCK || a == ATTEMPT_END || a == ATTEMPT_CANCELLED) return a;
        last = c;
        if (xm_stop_pressed()) break;
        if (a == ATTEMPT_ERROR) {
            out_printf("  Error %d\n", errors);
            xm_purge();
            xm_putc(XM_NAK);
        }
        timeout = REPEAT_TIMEOUT;
    }
    return ATTEMPT_ERROR;
}

// Writes `size` bytes of the buffer; false when the file did not take them.
bool write_blocks(std::size_t size) {
    if (size == 0) return true;
    TransferState& x = transfer_state();
    return file_write(x.file, x.xfer_buffer, size);
}

void show_progress(int count) {
    if (transfer_state().no_progress) return;
    if ((count - 1) % MARKS_PER_LINE == 0)
        out_printf("\n<%4d>.", count);
    else
        out_printf(".");
}

// The name block of a batch: the file's name into `name`. 1 with a name,
// 2 at the end of the batch, 0 when it failed.
int receive_name(char* name) {
    TransferState& x = transfer_state();
    out_printf("\nWaiting... ");
    xm_putc(XM_NAK);
    if (xm_recv_block(x.xfer_buffer, -1) != XM_BLOCK_RECEIVED) {
        out_printf("Error receiving file name.\n");
        return XM_FILE_FAILED;
    }
    xm_putc(XM_ACK);
    if (x.xfer_buffer[0] == 0) {
        out_printf("\rEnd of BATCH ");
        return XM_FILE_END_BATCH;
    }
    bool clean = xm_take_received_name(x.xfer_buffer, name);
    char shown[PRINTABLE_NAME_SIZE];
    out_printf("\rReceiving `%s'", printable_name(name, shown, sizeof shown));
    squeeze_blanks(name);
    if (!xm_name_creatable(name, clean)) {
        out_printf("  Cannot create `%s'\n", printable_name(name, shown, sizeof shown));
        xm_cancel();
        return XM_FILE_FAILED;
    }
    return XM_FILE_RECEIVED;
}

// The blocks of an open file up to its end. Returns the file's result; the
// file is closed.
int receive_blocks() {
    TransferState& x = transfer_state();
    con_newline();
    int count = 0;
    std::size_t fill = 0;
    xm_putc(XM_NAK);
    int r;
    for (;;) {
        r = xm_recv_block(x.xfer_buffer + fill, count);
        ++count;
        if (r != XM_BLOCK_RECEIVED) break;
        fill += XM_BLOCK_SIZE;
        if (fill == XM_BUFFER_SIZE) {
            fill = 0;
            if (!write_blocks(XM_BUFFER_SIZE)) {
                xm_cancel();
                out_printf("Error writing file\n");
                file_close(x.file);
                x.file = nullptr;
                return XM_FILE_FAILED;
            }
        }
        show_progress(count);
        mdm_drain();
        xm_putc(XM_ACK);
    }
    // What is still held is written, and the file closed, before the EOT is
    // answered: a file the disk did not take is never acknowledged.
    bool written = write_blocks(fill);
    written = file_close(x.file) && written;
    x.file = nullptr;
    if (r == XM_BLOCK_FAILED) {
        out_printf("\n\nAborting.\a\n");
        if (!written) out_printf("Error writing file\n");
        return XM_FILE_FAILED;
    }
    if (!written) {
        xm_cancel();
        out_printf("Error writing file\n");
        return XM_FILE_FAILED;
    }
    xm_putc(XM_ACK);
    out_printf("Transfer complete\n");
    return XM_FILE_RECEIVED;
}

}  // namespace

int xm_recv_block(unsigned char* dest, int prev) {
    bool first_of_file = prev == -1 || (prev == 0 && !transfer_state().batch_mode);
    int timeout = first_of_file ? FIRST_TIMEOUT : BLOCK_TIMEOUT;
    xm_stop_clear();
    for (;;) {
        Attempt a = run_attempts(dest, prev, timeout);
        if (a == ATTEMPT_BLOCK) return XM_BLOCK_RECEIVED;
        if (a == ATTEMPT_END) return XM_BLOCK_END;
        if (a == ATTEMPT_CANCELLED) return XM_BLOCK_FAILED;
        int answer = xm_ask_retry();
        if (answer == XM_IGNORE) return XM_BLOCK_RECEIVED;
        if (answer == XM_ABORT) {
            xm_cancel();
            return XM_BLOCK_FAILED;
        }
        timeout = FIRST_TIMEOUT;
    }
}

bool xm_take_received_name(const unsigned char* block, char* name) {
    char taken[XM_NAME_MAX + 1];
    std::size_t n = 0;
    while (n < XM_NAME_MAX && block[n] != 0) {
        taken[n] = static_cast<char>(block[n]);
        ++n;
    }
    taken[n] = '\0';
    const char* base = taken;
    for (const char* p = taken; *p; ++p)
        if (*p == '\\' || *p == ':' || *p == '/') base = p + 1;
    std::strcpy(name, base);
    bool clean = true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        bool c1 = p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;  // U+0080 to U+009F in UTF-8
        if (is_control(*p) || c1) clean = false;
    }
    return clean;
}

bool xm_name_creatable(const char* name, bool clean) {
    return clean && name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

int xm_recv_file(char* name) {
    TransferState& x = transfer_state();
    x.no_progress = settings().view_on != 0;
    x.show_trace = false;
    mdm_drain();
    if (x.batch_mode) {
        int r = receive_name(name);
        if (r != XM_FILE_RECEIVED) return r;
    } else {
        out_printf("\nWaiting to receive `%s'", name);
        squeeze_blanks(name);
    }
    x.file = file_create(name);
    if (x.file == nullptr) {
        out_printf("  Cannot create `%s'\n", name);
        xm_cancel();
        return XM_FILE_FAILED;
    }
    return receive_blocks();
}

}  // namespace zek
