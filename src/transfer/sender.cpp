// The XMODEM sender. A block goes to the line as one write (the line holds
// bytes until the wait for the answer); the file is read 512 bytes at a time
// between blocks, while the receiver waits.
#include "transfer/sender.h"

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

constexpr int START_TIMEOUT = 400;  // ticks to wait for the receiver's NAK
constexpr int ACK_TIMEOUT = 100;    // ticks to wait for the answer to a block or EOT
constexpr int SEND_ATTEMPTS = 6;    // sendings of one block before the question
constexpr int EOT_ATTEMPTS = 5;     // EOTs before giving up
constexpr int MARKS_PER_LINE = 50;  // progress marks on one line

struct SenderState {
    bool stopped = false;  // the stop key ended a series of attempts for this block
};
SenderState snd;

// A block goes to the driver as one piece unless the trace shows each byte.
void send_frame(const unsigned char* data, int number) {
    TransferState& x = transfer_state();
    if (!x.show_trace) {
        unsigned char frame[XM_BLOCK_SIZE + 4];
        frame[0] = XM_SOH;
        frame[1] = static_cast<unsigned char>(number & 0xFF);
        frame[2] = static_cast<unsigned char>(255 - (number & 0xFF));
        unsigned sum = 0;
        for (std::size_t i = 0; i < XM_BLOCK_SIZE; ++i) {
            frame[3 + i] = data[i];
            sum += data[i];
        }
        frame[XM_BLOCK_SIZE + 3] = static_cast<unsigned char>(sum & 0xFF);
        mdm_write(frame, sizeof frame);
        return;
    }
    x.trace_text = false;
    xm_putc(XM_SOH);
    xm_putc(number & 0xFF);
    xm_putc(255 - (number & 0xFF));
    x.trace_text = settings().view_ascii != 0;
    unsigned sum = 0;
    for (std::size_t i = 0; i < XM_BLOCK_SIZE; ++i) {
        xm_putc(data[i]);
        sum += data[i];
    }
    x.trace_text = false;
    xm_putc(sum & 0xFF);
}

// What the answers to one sending came to.
enum Answer { ANSWER_ACK, ANSWER_CANCELLED, ANSWER_AGAIN };

// Judges the answer `c`; a stray byte is reported and the next byte judged
// in its place. `last` is the previous answer byte.
Answer judge_answer(int c, int attempt, int& last) {
    for (;;) {
        if (c == XM_ACK) return ANSWER_ACK;
        if (c == XM_CAN && last == XM_CAN) {
            out_printf("\nReceiver CANcelled transmission");
            return ANSWER_CANCELLED;
        }
        if (c == XM_TIMEOUT) {
            out_printf("\nTimeout on sector ACK.  attempt %d", attempt);
            break;
        }
        if (c == XM_NAK) {
            out_printf("\nReceived NAK for sector ACK. attempt %d", attempt);
            break;
        }
        out_printf("\nReceived [%0x] for sector ACK. attempt %d", c, attempt);
        last = c;
        c = xm_getc(1);
    }
    last = c;
    return ANSWER_AGAIN;
}

// Up to six sendings; the answer that ended them.
Answer run_attempts(const unsigned char* data, int number) {
    int last = 0;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        send_frame(data, number);
        mdm_drain();
        Answer a = judge_answer(xm_getc(ACK_TIMEOUT), attempt, last);
        if (a != ANSWER_AGAIN) return a;
        if (xm_stop_pressed()) {
            snd.stopped = true;
            break;
        }
    }
    return ANSWER_AGAIN;
}

void show_progress(int count) {
    if (transfer_state().show_trace) return;
    if ((count - 1) % MARKS_PER_LINE == 0)
        out_printf("\n<%4d>.", count);
    else
        out_printf(".");
}

// The name block: the name, its zero byte and zeros up to 128 bytes.
bool send_name_block(const char* base) {
    unsigned char block[XM_BLOCK_SIZE] = {};
    std::size_t n = std::strlen(base);
    if (n > XM_BLOCK_SIZE - 1) n = XM_BLOCK_SIZE - 1;
    std::memcpy(block, base, n);
    if (xm_send_block(block, 0)) return true;
    char shown[PRINTABLE_NAME_SIZE];
    out_printf("\nUnable to send file name `%s'\a\n", printable_name(base, shown, sizeof shown));
    return false;
}

// The data blocks of the open file; 1 when all were acknowledged.
int send_blocks() {
    TransferState& x = transfer_state();
    int count = 1;  // counts on past 32767 blocks, so marks stay right on big files
    for (;;) {
        long n = file_read(x.file, x.xfer_buffer, XM_BUFFER_SIZE);
        if (n < 0) {
            out_printf("\nError reading file\n");
            return 0;
        }
        if (n == 0) return 1;
        std::size_t size = static_cast<std::size_t>(n);
        std::size_t blocks = (size + XM_BLOCK_SIZE - 1) / XM_BLOCK_SIZE;
        std::memset(x.xfer_buffer + size, XM_PAD, blocks * XM_BLOCK_SIZE - size);
        for (std::size_t b = 0; b < blocks; ++b, ++count) {
            show_progress(count);
            if (!xm_send_block(x.xfer_buffer + b * XM_BLOCK_SIZE, count)) return 0;
        }
    }
}

int send_end_of_file() {
    for (int i = 0; i < EOT_ATTEMPTS; ++i) {
        xm_putc(XM_EOT);
        mdm_drain();
        if (xm_getc(ACK_TIMEOUT) == XM_ACK) {
            out_printf("Transfer complete\n");
            return 1;
        }
    }
    out_printf("\nNo acknowledgment of End Of File, aborting\n\a\a");
    return 0;
}

}  // namespace

int xm_wait_start() {
    for (;;) {
        int c = xm_getc(START_TIMEOUT);
        if (c == XM_NAK || c == XM_CAN || c == XM_TIMEOUT) return c;
    }
}

int xm_send_block(const unsigned char* data, int number) {
    snd.stopped = false;
    xm_stop_clear();
    for (;;) {
        Answer a = run_attempts(data, number);
        if (a == ANSWER_ACK) return 1;
        if (a == ANSWER_CANCELLED) return 0;
        int answer = xm_ask_retry();
        if (answer == XM_IGNORE) return 1;
        if (answer == XM_ABORT) {
            if (!snd.stopped) out_printf("\nNo ACKnowledgment of sector, aborting\n\a\a");
            return 0;
        }
    }
}

int xm_send_file(const char* name) {
    TransferState& x = transfer_state();
    char shown[PRINTABLE_NAME_SIZE];
    if (name[0] != '\0')
        out_printf("\nWaiting to send `%s'\n", printable_name(name, shown, sizeof shown));
    x.show_trace = settings().view_on != 0;
    mdm_drain();
    if (xm_wait_start() == XM_CAN) return 0;
    if (x.batch_mode) {
        const char* base = path_base_name(name);
        if (!send_name_block(base)) return 0;
        if (name[0] == '\0') {
            out_printf("\nEnd of BATCH ");
            return 1;
        }
        if (xm_wait_start() == XM_CAN) return 0;
    }
    if (!send_blocks()) return 0;
    return send_end_of_file();
}

}  // namespace zek
