// The XMODEM receiver. A block is read back to back from the driver's queue;
// files are written 512 bytes or more at a time, after a block is accepted
// and before its ACK, while the sender waits.
#include "transfer/xmodem/receiver.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "core/settings.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/progress.h"
#include "transfer/received_file.h"
#include "transfer/xmodem/frame.h"
#include "transfer/xmodem/wire.h"

namespace zek {
namespace {

constexpr int XM_ATTEMPTS = 10;     // attempts at one block before the question
constexpr int FIRST_TIMEOUT = 120;  // ticks for a name block or an unannounced first block
constexpr int BLOCK_TIMEOUT = 50;   // ticks for the first header of any other block
constexpr int REPEAT_TIMEOUT = 40;  // ticks for the header after a failed attempt
constexpr int CRC_TRIES = 3;        // 'C' requests before NAK and the checksum form
constexpr int QUICK_TRY = 10;       // ticks a batch's first 'C' requests wait each, by default
constexpr unsigned char TIMED_OUT_BYTE = 0xFE;  // stored for a data byte that never came

// What one attempt at a block came to.
enum class Attempt {
    block,      // the expected block arrived whole
    end,        // EOT with a quiet line after it
    cancelled,  // the second CAN in a row
    error,      // a bad or missing block: NAK it
    uncounted,  // a duplicate or a single CAN: nothing to NAK
};

// The request for the first block: 'C' while CRC is asked for and tries are
// left, then NAK and the checksum form.
int start_request(XmRequest& q) {
    if (q.asking_crc && q.crc_tries < CRC_TRIES) {
        ++q.crc_tries;
        return XM_CRC;
    }
    q.asking_crc = false;
    q.check = XmCheck::sum;
    return XM_NAK;
}

// A new start request; CRC is asked for when `crc` is set, with short
// quiet tries when `quick` (a sender that serves only the checksum is then
// asked with NAK within seconds).
void begin_request(XmRequest& q, bool crc, bool quick = false) {
    q = XmRequest{};
    q.asking_crc = crc;
    q.quick = crc && quick;
    q.check = crc ? XmCheck::crc : XmCheck::sum;
}

// Whether the receive asks for CRC first: by default a batch does (as
// YMODEM receivers do) and a named receive does not (as XMODEM's do).
bool asks_crc(const XmRun& run) {
    CrcAsk ask = settings().crc;
    return ask == CrcAsk::on || (ask == CrcAsk::automatic && run.batch);
}

// The data and check of a block after its number: true when they came in
// time, the check matches and nothing more followed.
bool read_block_data(XmRun& run, unsigned char* dest, std::size_t size) {
    bool in_time = true;  // every data byte came within its tick
    for (std::size_t i = 0; i < size; ++i) {
        int c = xm_getc(run, 1);
        in_time = in_time && c != XM_TIMEOUT;
        dest[i] = c == XM_TIMEOUT ? TIMED_OUT_BYTE : static_cast<unsigned char>(c);
    }
    unsigned char expected[2];
    xm_put_check(expected, dest, size, run.request.check);
    bool matches = true;
    for (std::size_t i = 0; i < xm_check_size(run.request.check); ++i)
        matches = xm_getc(run, 1) == expected[i] && matches;
    // A block with a byte that came late, or with more bytes than a block
    // holds (the sender waits for our answer, so nothing of its own came
    // with the check), is not what was sent, whatever its check. The queue
    // tells of bytes that came with it; asking the line would be an empty
    // read per block.
    if (matches && in_time && !mdm_queued()) return true;
    if (run.request.check == XmCheck::crc)
        out_printf("\nCRC error, expected <%x>", (expected[0] << 8) | expected[1]);
    else
        out_printf("\nChecksum error, expected <%x>", expected[0]);
    return false;
}

// The rest of a block after its SOH or STX: number, complement, data, check.
Attempt read_block_body(XmRun& run, unsigned char* dest, int prev, std::size_t size) {
    int expected = (prev + 1) & 0xFF;
    int previous = prev & 0xFF;
    int number = xm_getc(run, 1);
    int complement = xm_getc(run, 1);
    if (number + complement != 255) {
        out_printf("\nSector number error");
        return Attempt::error;
    }
    if (number == expected)
        return read_block_data(run, dest, size) ? Attempt::block : Attempt::error;
    if (number == previous) {
        out_printf("\nReceived duplicate sector %d\n", prev);
        xm_purge(run);
        xm_putc(run, XM_ACK);
        return Attempt::uncounted;
    }
    out_printf("\nSynchronization error");
    return Attempt::error;
}

// One attempt: the header byte `c` and what follows it.
Attempt judge_header(XmRun& run, int c, int last, unsigned char* dest, int prev,
                     std::size_t& size) {
    if (c == XM_SOH || c == XM_STX) {
        run.request.header_seen = true;
        run.request.asking_crc = false;
        size = c == XM_STX ? XM_LARGE_SIZE : XM_BLOCK_SIZE;
        return read_block_body(run, dest, prev, size);
    }
    // An EOT alone ends the file at once; one with bytes behind it is noise
    // to NAK, and a sender's repeated EOT is then taken.
    if (c == XM_EOT && !mdm_queued()) return Attempt::end;
    if (c == XM_CAN) {
        if (last != XM_CAN) return Attempt::uncounted;
        out_printf("\nSender CANcelled\n");
        return Attempt::cancelled;
    }
    if (c == XM_TIMEOUT)
        out_printf("\nTimeout");
    else
        out_printf("\nReceived [%0x] for sector header", c);
    return Attempt::error;
}

// The answer to a failed attempt: at the start of a file the start request
// again (which may fall back from 'C' to NAK), else NAK.
int error_answer(XmRun& run, bool starting) {
    return starting && !run.request.header_seen ? start_request(run.request) : XM_NAK;
}

// After the attempts at a first block ran out with nothing from a sender
// asked with NAK: it may be one that serves only CRC.
void hint_crc(const XmRun& run, bool starting) {
    if (starting && !run.request.header_seen && run.request.crc_tries == 0)
        out_printf("\nNo block came: the sender may want CRC (set crc on)");
}

// Up to ten attempts; the result of the one that ended them, or
// Attempt::error when they ran out or the stop key was pressed.
Attempt run_attempts(XmRun& run, unsigned char* dest, int prev, int timeout, std::size_t& size) {
    bool starting = prev <= 0;
    int last = 0;
    XmRequest& q = run.request;
    for (int errors = 0; errors < XM_ATTEMPTS; ++errors) {
        bool quick = starting && q.quick && q.asking_crc && !q.header_seen;
        int c = xm_getc(run, quick ? QUICK_TRY : timeout);
        // A quick 'C' not answered is asked again, or NAK goes, without an error.
        if (quick && c == XM_TIMEOUT && !run.stop_noted && !run.carrier.lost) {
            xm_putc(run, start_request(q));
            if (!q.asking_crc) timeout = REPEAT_TIMEOUT;
            --errors;
            continue;
        }
        Attempt a = judge_header(run, c, last, dest, prev, size);
        if (a == Attempt::block || a == Attempt::end || a == Attempt::cancelled) return a;
        last = c;
        if (xm_stop_pressed(run)) break;
        if (a == Attempt::error) {
            out_printf("  Error %d\n", errors);
            xm_purge(run);
            xm_putc(run, error_answer(run, starting));
        }
        timeout = REPEAT_TIMEOUT;
    }
    hint_crc(run, starting);
    return Attempt::error;
}

// What a file being received has: the length and time a YMODEM sender gave,
// and what was written.
struct Incoming {
    XmFileInfo info;            // from the name block (batch mode)
    std::uint64_t written = 0;  // bytes given to the file so far
};

// Writes `size` bytes of the buffer, cut at a length that was sent; false
// when the file did not take them.
bool write_blocks(XmRun& run, Incoming& in, std::size_t size) {
    if (in.info.has_length) {
        std::uint64_t room = in.info.length > in.written ? in.info.length - in.written : 0;
        if (size > room) size = static_cast<std::size_t>(room);
    }
    if (size == 0) return true;
    in.written += size;
    return file_write(run.file, run.buffer, size);
}

// The name block of a batch: the file's name into `name` and its file
// information into `info`. 1 with a name, 2 at the end of the batch, 0 when
// it failed.
int receive_name(XmRun& run, char* name, XmFileInfo& info) {
    out_printf("\nWaiting... ");
    begin_request(run.request, asks_crc(run), settings().crc == CrcAsk::automatic);
    xm_putc(run, start_request(run.request));
    std::size_t size = XM_BLOCK_SIZE;
    if (xm_recv_block(run, run.buffer, -1, size) != XM_BLOCK_RECEIVED) {
        out_printf("Error receiving file name.\n");
        return XM_FILE_FAILED;
    }
    xm_putc(run, XM_ACK);
    if (run.buffer[0] == 0) {
        out_printf("\rEnd of BATCH ");
        return XM_FILE_END_BATCH;
    }
    info = xm_take_file_info(run.buffer, size);
    bool clean = xm_take_received_name(run.buffer, size, name);
    char shown[PRINTABLE_NAME_SIZE];
    out_printf("\rReceiving `%s'", printable_name(name, shown, sizeof shown));
    squeeze_blanks(name);
    if (!xm_name_creatable(name, clean)) {
        out_printf("  Cannot create `%s'\n", printable_name(name, shown, sizeof shown));
        xm_cancel(run);
        return XM_FILE_FAILED;
    }
    return XM_FILE_RECEIVED;
}

// Closes the file after its blocks, with the time a sender gave; false when
// what was held could not be written.
bool finish_file(XmRun& run, Incoming& in, std::size_t fill, bool ended) {
    bool written = write_blocks(run, in, fill);
    if (ended && written && in.info.has_mtime) file_set_mtime(run.file, in.info.mtime);
    written = file_close(run.file) && written;
    run.file = nullptr;
    return written;
}

// The blocks of an open file up to its end. Returns the file's result; the
// file is closed.
int receive_blocks(XmRun& run, Incoming& in, const char* name) {
    con_newline();
    ProgressOptions shown;
    shown.marks = settings().progress == ProgressStyle::marks;
    shown.hidden = settings().view_on != 0;
    progress_start(name, in.info.has_length ? in.info.length : 0, shown);
    int count = 0;
    std::size_t fill = 0;
    begin_request(run.request, run.batch ? run.request.check == XmCheck::crc : asks_crc(run));
    xm_putc(run, start_request(run.request));
    int r;
    for (;;) {
        std::size_t size = XM_BLOCK_SIZE;
        r = xm_recv_block(run, run.buffer + fill, count, size);
        ++count;
        if (r != XM_BLOCK_RECEIVED) break;
        fill += size;
        if (fill >= XM_WRITE_SIZE) {
            bool ok = write_blocks(run, in, fill);
            fill = 0;
            if (!ok) {
                progress_end(false);
                xm_cancel(run);
                out_printf("Error writing file\n");
                file_close(run.file);
                run.file = nullptr;
                received_file_drop();
                return XM_FILE_FAILED;
            }
        }
        progress_block(count);
        progress_update(in.written + fill);
        // The block was read from the queue a moment ago and the sender waits
        // for the ACK: what the queue still holds is stale, and asking the
        // line again would only cost an empty read per block.
        mdm_discard_queued();
        xm_putc(run, XM_ACK);
    }
    // What is still held is written, and the file closed, before the EOT is
    // answered: a file the disk did not take is never acknowledged.
    // The file takes its name (in place of any file of that name) only now,
    // whole; after a failure that file stays as it was.
    bool written = finish_file(run, in, fill, r == XM_BLOCK_END);
    if (r != XM_BLOCK_END || !written) progress_end(false);
    if (r == XM_BLOCK_FAILED) {
        out_printf("\n\nAborting.\a\n");
        if (!written) out_printf("Error writing file\n");
        received_file_drop();
        return XM_FILE_FAILED;
    }
    if (!written) {
        xm_cancel(run);
        out_printf("Error writing file\n");
        received_file_drop();
        return XM_FILE_FAILED;
    }
    if (!received_file_keep()) {
        progress_end(false);
        xm_cancel(run);
        return XM_FILE_FAILED;
    }
    xm_putc(run, XM_ACK);
    progress_end(true);
    out_printf("Transfer complete\n");
    return XM_FILE_RECEIVED;
}

// Digits of `base` (8 or 10) from `at`; false when there are none or the
// number does not fit.
bool take_number(const unsigned char* block, std::size_t size, std::size_t& at, unsigned base,
                 std::uint64_t& value) {
    std::size_t start = at;
    value = 0;
    while (at < size && block[at] >= '0' && block[at] < '0' + base) {
        std::uint64_t digit = block[at] - '0';
        if (value > (UINT64_MAX - digit) / base) return false;
        value = value * base + digit;
        ++at;
    }
    return at > start;
}

// True when the number ends where the field does: a blank, a zero byte or
// the end of the block.
bool field_ends(const unsigned char* block, std::size_t size, std::size_t at) {
    return at >= size || block[at] == ' ' || block[at] == 0;
}

}  // namespace

int xm_recv_block(XmRun& run, unsigned char* dest, int prev, std::size_t& size) {
    bool first_of_file = prev == -1 || (prev == 0 && !run.batch);
    int timeout = first_of_file ? FIRST_TIMEOUT : BLOCK_TIMEOUT;
    xm_stop_clear(run);
    for (;;) {
        Attempt a = run_attempts(run, dest, prev, timeout, size);
        if (a == Attempt::block) return XM_BLOCK_RECEIVED;
        if (a == Attempt::end) return XM_BLOCK_END;
        if (a == Attempt::cancelled) return XM_BLOCK_FAILED;
        int answer = xm_ask_retry(run);
        if (answer == XM_IGNORE) return XM_BLOCK_RECEIVED;
        if (answer == XM_ABORT) {
            xm_cancel(run);
            return XM_BLOCK_FAILED;
        }
        timeout = FIRST_TIMEOUT;
    }
}

// The directory part goes first, so that a path cannot crowd out the name.
bool xm_take_received_name(const unsigned char* block, std::size_t size, char* name) {
    std::size_t end = 0;
    while (end < size && block[end] != 0) ++end;
    std::size_t base = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (block[i] == '\\' || block[i] == ':' || block[i] == '/') base = i + 1;
    const char* start = reinterpret_cast<const char*>(block + base);
    std::size_t n = xm_name_cut(start, end - base, XM_NAME_MAX);
    std::memcpy(name, start, n);
    name[n] = '\0';
    return xm_name_is_clean(name);
}

std::size_t xm_name_cut(const char* name, std::size_t size, std::size_t max) {
    if (size <= max) return size;
    // Back over continuation bytes to the start of the character cut in two;
    // a character has at most three, so a run of more is no character.
    auto continues = [name](std::size_t i) {
        return (static_cast<unsigned char>(name[i]) & 0xc0) == 0x80;
    };
    std::size_t n = max;
    while (n > 0 && max - n < 3 && continues(n)) --n;
    return continues(n) ? max : n;
}

bool xm_name_is_clean(const char* name) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        bool c1 = p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;  // U+0080 to U+009F in UTF-8
        if (is_control(*p) || c1) return false;
    }
    return true;
}

bool xm_name_creatable(const char* name, bool clean) {
    return clean && name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

XmFileInfo xm_take_file_info(const unsigned char* block, std::size_t size) {
    XmFileInfo info;
    const void* zero = std::memchr(block, 0, size);
    if (zero == nullptr) return info;
    std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - block) + 1;
    std::uint64_t value = 0;
    if (!take_number(block, size, at, 10, value) || !field_ends(block, size, at)) return info;
    info.has_length = true;
    info.length = value;
    if (at >= size || block[at] != ' ') return info;
    ++at;
    if (!take_number(block, size, at, 8, value) || !field_ends(block, size, at)) return info;
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return info;
    info.has_mtime = true;
    info.mtime = static_cast<std::int64_t>(value);
    return info;
}

int xm_recv_file(XmRun& run, char* name) {
    run.show_trace = false;
    mdm_drain();
    Incoming in;
    std::string target = name;
    if (run.batch) {
        int r = receive_name(run, name, in.info);
        if (r != XM_FILE_RECEIVED) return r;
        target = received_batch_name(name);
    } else {
        out_printf("\nWaiting to receive `%s'", name);
        squeeze_blanks(name);
        target = name;
    }
    run.file = target.empty() ? nullptr : received_file_open(target.c_str());
    if (run.file == nullptr) {
        if (!target.empty()) out_printf("  Cannot create `%s'\n", name);
        xm_cancel(run);
        return XM_FILE_FAILED;
    }
    return receive_blocks(run, in, name);
}

}  // namespace zek
