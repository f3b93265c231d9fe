// The XMODEM sender. A block goes to the line as one write (the line holds
// bytes until the wait for the answer); the file is read a piece at a time
// between blocks, while the receiver waits.
#include "transfer/xmodem/sender.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "core/settings.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/estimate.h"
#include "transfer/progress.h"
#include "transfer/waiting_request.h"
#include "transfer/xmodem/wire.h"

namespace zek {
namespace {

constexpr int START_TIMEOUT = 400;    // ticks to wait for the receiver's request
constexpr int ACK_TIMEOUT = 100;      // ticks to wait for the answer to a block or EOT
constexpr int SEND_ATTEMPTS = 6;      // sendings of one block before the question
constexpr int EOT_ATTEMPTS = 5;       // EOTs before giving up
constexpr int DATA_REQUEST_WAIT = 5;  // ticks to wait for the request after a name block
// Ticks to wait for the request of the batch's end: a receiver asks at once,
// or on its own cycle (U-Boot's loady, every 4.75 s), or never, having ended.
constexpr int END_REQUEST_WAIT = 100;
constexpr int ZMODEM_PAD = '*';  // a ZMODEM header begins with it, then its escape (CAN)
// A piece of the file that is this long or shorter goes as 128-byte blocks:
// seven of them take fewer bytes on the line than one 1K block.
constexpr std::size_t SMALL_TAIL = XM_LARGE_SIZE - XM_BLOCK_SIZE;

// A block goes to the driver as one piece; under the trace the data bytes are
// shown as text when view ascii is set.
void send_frame(XmRun& run, const unsigned char* data, std::size_t size, int number,
                XmCheck check) {
    unsigned char frame[XM_FRAME_MAX];
    std::size_t length = xm_encode_frame(frame, data, size, number, check);
    if (!run.show_trace) {
        mdm_write(frame, length);
        return;
    }
    xm_write(run, frame, 3, false);
    xm_write(run, frame + 3, size, settings().view_ascii != 0);
    xm_write(run, frame + 3 + size, length - 3 - size, false);
}

// What the answers to one sending came to.
enum class Answer { ack, cancelled, again };

// What waiting for the answers to one block met: bytes that were no answer
// (a far end's own text, noise), reported once for the block.
struct AnswerWait {
    int last = 0;          // the byte before
    long strays = 0;       // bytes that were no answer
    bool unasked = false;  // the block went out before the receiver asked for it
};

// Judges the answer `c`; a stray byte is counted and the next byte judged in
// its place. A request ('C' or NAK) for a block sent before it was asked for
// is the receiver catching up: an ACK right behind it acknowledges the block
// (it was read from the line), else the block goes again without a message.
Answer judge_answer(XmRun& run, int c, int attempt, AnswerWait& w) {
    for (;;) {
        if (c == XM_ACK) return Answer::ack;
        if (c == XM_CAN && w.last == XM_CAN) {
            --w.strays;  // the first CAN was no stray but half of the cancel
            out_printf("\nReceiver CANcelled transmission");
            return Answer::cancelled;
        }
        if ((c == XM_CRC || c == XM_NAK) && w.unasked) {
            w.unasked = false;
            w.last = c;
            c = xm_getc(run, 1);
            if (c == XM_ACK) return Answer::ack;
            if (c == XM_TIMEOUT) break;
            continue;
        }
        if (c == XM_TIMEOUT) {
            out_printf("\nTimeout on sector ACK.  attempt %d", attempt);
            break;
        }
        if (c == XM_NAK) {
            out_printf("\nReceived NAK for sector ACK. attempt %d", attempt);
            break;
        }
        ++w.strays;
        w.last = c;
        c = xm_getc(run, 1);
    }
    w.last = c;
    return Answer::again;
}

// "\n12 stray bytes while waiting for the ACK of block 251", once a block;
// true when it was written (the line is left open).
bool report_strays(AnswerWait& w, const char* what, int number) {
    if (w.strays == 0) return false;
    out_printf("\n%ld stray byte%s while waiting for the ACK of %s", w.strays,
               w.strays == 1 ? "" : "s", what);
    if (number >= 0) out_printf(" %d", number);
    w.strays = 0;
    return true;
}

// Up to six sendings; the answer that ended them.
Answer run_attempts(XmRun& run, const unsigned char* data, std::size_t size, int number,
                    XmCheck check, AnswerWait& w) {
    w.last = 0;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        send_frame(run, data, size, number, check);
        mdm_drain();
        Answer a = judge_answer(run, xm_getc(run, ACK_TIMEOUT), attempt, w);
        if (a != Answer::again) return a;
        if (xm_stop_pressed(run)) {
            run.stopped = true;
            break;
        }
    }
    return Answer::again;
}

// What the start wait has seen of the bytes before the one in hand: a CAN
// pair, or a ZMODEM header (a pad, its escape CAN, a header letter), is told
// from a request by them.
struct StartScan {
    int last = 0;         // the byte before
    bool escape = false;  // a ZMODEM pad followed by its escape was seen
};

// The start wait's reading of `c`: true with `start` set when it ends the wait.
bool scan_start(StartScan& scan, int c, XmStart& start) {
    bool after_pad = scan.last == ZMODEM_PAD;
    bool after_can = scan.last == XM_CAN;
    bool escaped = scan.escape;
    scan.escape = c == XM_CAN && after_pad;
    scan.last = c;
    if (escaped && (c == 'A' || c == 'B' || c == 'C')) {
        start = XmStart::zmodem;
        return true;
    }
    if (c == XM_CAN && after_can && !escaped) {
        start = XmStart::cancelled;
        return true;
    }
    if (c == XM_NAK || c == XM_CRC) {
        start = c == XM_NAK ? XmStart::sum : XmStart::crc;
        return true;
    }
    return false;
}

// Requests that wait behind the one taken replace it: a receiver that gave up
// asking for CRC has gone on to NAK.
XmStart latest_request(XmStart start) {
    while (mdm_queued()) {
        int c = mdm_getc();
        if (c == XM_NAK) start = XmStart::sum;
        if (c == XM_CRC) start = XmStart::crc;
    }
    return start;
}

// What waited on the line before the file: thrown away, all but a request
// that ends it (a receiver started first, now waiting for an answer). None
// gives XmStart::timeout.
XmStart waiting_request() {
    int last = XM_TIMEOUT;
    while (mdm_ready()) last = mdm_getc();
    mdm_drain();
    if (last == XM_NAK) return XmStart::sum;
    if (last == XM_CRC) return XmStart::crc;
    // A request terminal mode saw just before the send began still waits.
    FarRequest seen = waiting_request_seen();
    take_waiting_request();
    if (seen == FarRequest::sum) return XmStart::sum;
    if (seen == FarRequest::crc) return XmStart::crc;
    return XmStart::timeout;
}

// Says why the start wait ended the transfer; false when it did.
bool start_usable(XmStart start) {
    if (start == XmStart::cancelled) {
        out_printf("\nReceiver cancelled\n");
        return false;
    }
    if (start == XmStart::zmodem) {
        out_printf("\nThe receiver speaks ZMODEM: send with sz\n");
        return false;
    }
    return true;
}

// The form the receiver asked for: 1K blocks only with CRC, in batch mode
// by default or wherever the block setting says.
XmForm form_for(const XmRun& run, XmStart start) {
    XmForm form;
    if (start != XmStart::crc) return form;
    form.check = XmCheck::crc;
    BlockChoice b = settings().block;
    bool large = b == BlockChoice::large || (b == BlockChoice::automatic && run.batch);
    if (large) form.block = XM_LARGE_SIZE;
    return form;
}

// The name block: the name, its zero byte, in batch mode the file
// information, and zeros up to 128 bytes. An empty name ends the batch.
bool send_name_block(XmRun& run, const char* base, XmCheck check) {
    unsigned char block[XM_BLOCK_SIZE] = {};
    std::size_t n = std::strlen(base);
    if (n > XM_BLOCK_SIZE - 1) n = XM_BLOCK_SIZE - 1;
    std::memcpy(block, base, n);
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    bool room = n + 1 < XM_BLOCK_SIZE;  // a name of 127 characters leaves none
    if (n > 0 && room && run.file && file_stat(run.file, size, mtime))
        xm_file_info(reinterpret_cast<char*>(block) + n + 1, XM_BLOCK_SIZE - n - 1, size, mtime);
    if (xm_send_block(run, block, XM_BLOCK_SIZE, 0, check)) return true;
    char shown[PRINTABLE_NAME_SIZE];
    out_printf("\nUnable to send file name `%s'\a\n", printable_name(base, shown, sizeof shown));
    return false;
}

// The name block that ends the batch. Every file has been acknowledged by
// then, so a receiver that does not answer it (one that ends at once and
// loses its last ACK) costs one timeout and the batch still counts as sent.
int send_end_of_batch(XmRun& run, XmStart start, bool unasked) {
    const unsigned char block[XM_BLOCK_SIZE] = {};
    XmCheck check = start == XmStart::crc ? XmCheck::crc : XmCheck::sum;
    AnswerWait w;
    w.unasked = unasked;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        send_frame(run, block, XM_BLOCK_SIZE, 0, check);
        mdm_drain();
        int c = start == XmStart::timeout ? XM_TIMEOUT : xm_getc(run, ACK_TIMEOUT);
        if (c == XM_TIMEOUT) break;
        Answer a = judge_answer(run, c, attempt, w);
        if (a == Answer::cancelled) return 0;
        if (a == Answer::ack) {
            out_printf("\nEnd of BATCH ");
            return 1;
        }
    }
    out_printf("\nAll files sent; the receiver did not answer the end of the batch\n");
    return 1;
}

// Sends the `n` bytes read at `piece` as blocks of the form, from block
// `count` on; false when one failed.
bool send_piece(XmRun& run, unsigned char* piece, std::size_t n, XmForm form, int& count,
                std::uint64_t& sent) {
    std::size_t block =
        form.block == XM_LARGE_SIZE && n > SMALL_TAIL ? XM_LARGE_SIZE : XM_BLOCK_SIZE;
    std::size_t blocks = (n + block - 1) / block;
    std::memset(piece + n, XM_PAD, blocks * block - n);
    for (std::size_t b = 0; b < blocks; ++b, ++count) {
        progress_block(count);
        if (!xm_send_block(run, piece + b * block, block, count, form.check)) return false;
        sent += block;
        progress_update(sent);
    }
    return true;
}

// The data blocks of the open file; true when all were acknowledged.
bool send_blocks(XmRun& run, XmForm form) {
    std::size_t piece = form.block == XM_LARGE_SIZE ? XM_LARGE_SIZE : XM_WRITE_SIZE;
    int count = 1;  // counts on past 32767 blocks, so marks stay right on big files
    std::uint64_t sent = 0;
    for (;;) {
        long n = file_read(run.file, run.buffer, piece);
        if (n < 0) {
            out_printf("\nError reading file\n");
            return false;
        }
        if (n == 0) return true;
        if (!send_piece(run, run.buffer, static_cast<std::size_t>(n), form, count, sent))
            return false;
    }
}

// The answer to an EOT: true for ACK. Bytes that are no answer are counted,
// not taken for one; a NAK, a timeout or a cancel are no ACK.
bool eot_acknowledged(XmRun& run, AnswerWait& w) {
    int c = xm_getc(run, ACK_TIMEOUT);
    while (c != XM_ACK && c != XM_NAK && c != XM_TIMEOUT && c != XM_CAN) {
        ++w.strays;
        c = xm_getc(run, 1);
    }
    return c == XM_ACK;
}

int send_end_of_file(XmRun& run) {
    AnswerWait w;
    for (int i = 0; i < EOT_ATTEMPTS; ++i) {
        xm_putc(run, XM_EOT);
        mdm_drain();
        if (eot_acknowledged(run, w)) {
            bool reported = report_strays(w, "the end of file", -1);
            progress_end(true);
            out_printf(reported ? "\nTransfer complete\n" : "Transfer complete\n");
            return 1;
        }
    }
    report_strays(w, "the end of file", -1);
    progress_end(false);
    out_printf("\nNo acknowledgment of End Of File, aborting\n\a\a");
    return 0;
}

// The size of the open file, for the progress line; 0 when unknown.
std::uint64_t open_file_size(XmRun& run) {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    if (!run.file || !file_stat(run.file, size, mtime)) return 0;
    return size;
}

// The data of the file after the receiver's request for them (or, when
// `unasked`, before it: the receiver's first request may come again).
int send_data(XmRun& run, const char* name, XmStart start, bool unasked) {
    XmForm form = form_for(run, start);
    std::uint64_t size = open_file_size(run);
    if (form.check == XmCheck::crc) xm_show_estimate(size, form);
    ProgressOptions shown;
    shown.marks = settings().progress == ProgressStyle::marks;
    shown.hidden = run.show_trace;
    progress_start(path_base_name(name), size, shown);
    run.unasked = unasked;
    if (!send_blocks(run, form)) {
        progress_end(false);
        return 0;
    }
    return send_end_of_file(run);
}

// A wait for the receiver's request. The stop key brings the Retry/Ignore/
// Abort question at once, as in the receiver's waits: Retry waits again,
// Ignore goes on as after a timeout (as for NAK); false for Abort.
bool wait_request(XmRun& run, XmStart& start) {
    for (;;) {
        start = xm_wait_start(run, START_TIMEOUT);
        // A far end that has gone is met as before: the first block fails and says so.
        if (start != XmStart::timeout || run.carrier.lost || !xm_stop_pressed(run)) return true;
        int answer = xm_ask_retry(run);
        if (answer == XM_IGNORE) return true;
        if (answer == XM_ABORT) return false;
    }
}

}  // namespace

XmStart xm_wait_start(XmRun& run, int ticks) {
    StartScan scan;
    XmStart start = XmStart::timeout;
    for (;;) {
        int c = xm_getc(run, ticks);
        if (c == XM_TIMEOUT) return XmStart::timeout;
        if (!scan_start(scan, c, start)) continue;
        if (start == XmStart::sum || start == XmStart::crc) return latest_request(start);
        return start;
    }
}

bool xm_send_block(XmRun& run, const unsigned char* data, std::size_t size, int number,
                   XmCheck check) {
    run.stopped = false;
    xm_stop_clear(run);
    AnswerWait w;
    w.unasked = run.unasked;
    run.unasked = false;
    for (;;) {
        Answer a = run_attempts(run, data, size, number, check, w);
        report_strays(w, "block", number);
        if (a == Answer::ack) return true;
        if (a == Answer::cancelled) return false;
        int answer = xm_ask_retry(run);
        if (answer == XM_IGNORE) return true;
        if (answer == XM_ABORT) {
            if (!run.stopped) out_printf("\nNo ACKnowledgment of sector, aborting\n\a\a");
            return false;
        }
    }
}

int xm_send_file(XmRun& run, const char* name) {
    char shown[PRINTABLE_NAME_SIZE];
    if (name[0] != '\0')
        out_printf("\nWaiting to send `%s'\n", printable_name(name, shown, sizeof shown));
    run.show_trace = settings().view_on != 0;
    xm_stop_clear(run);
    XmStart start = waiting_request();
    // A request that was already waiting may be one the receiver repeats.
    bool unasked = start != XmStart::timeout;
    if (start == XmStart::timeout && run.batch && name[0] == '\0') {
        // Every file has been acknowledged: a receiver that ends with its
        // last file (a plain XMODEM-CRC one) costs one wait, not the batch.
        start = xm_wait_start(run, END_REQUEST_WAIT);
        if (start == XmStart::timeout) {
            out_printf("\nAll files sent; the receiver did not answer the end of the batch\n");
            return 1;
        }
    }
    if (start == XmStart::timeout && !wait_request(run, start)) return 0;
    if (!start_usable(start)) return 0;
    if (run.batch && name[0] == '\0') return send_end_of_batch(run, start, unasked);
    if (run.batch) {
        XmCheck check = start == XmStart::crc ? XmCheck::crc : XmCheck::sum;
        run.unasked = unasked;  // the name block too may cross a repeated request
        if (!send_name_block(run, path_base_name(name), check)) return 0;
        // The request for the data comes at once from most receivers, but some
        // ask only on their own cycle, seconds later: after a short wait the
        // first block goes in the form the name was asked for.
        bool asked_crc = start == XmStart::crc;
        XmStart data = xm_wait_start(run, DATA_REQUEST_WAIT);
        unasked = data == XmStart::timeout;
        if (!unasked) start = data;
        if (!start_usable(start)) return 0;
        // A plain XMODEM receiver that asked with C takes the name block for
        // a repeat of the block before the first, and when it asks again, asks
        // with NAK: it gets the file with CRC, and no batch end.
        if (!unasked && asked_crc && start != XmStart::crc) {
            out_printf("\nThe receiver takes XMODEM-CRC: the file goes without its name\n");
            run.plain_receiver = true;
            start = XmStart::crc;
        }
    }
    return send_data(run, name, start, unasked);
}

std::size_t xm_file_info(char* out, std::size_t room, std::uint64_t size, std::int64_t mtime) {
    if (room == 0) return 0;
    if (mtime < 0) mtime = 0;
    int n =
        std::snprintf(out, room, "%" PRIu64 " %" PRIo64, size, static_cast<std::uint64_t>(mtime));
    if (n < 0) return 0;
    return static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room - 1;
}

}  // namespace zek
