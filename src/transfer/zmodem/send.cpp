// The ZMODEM sender. Data goes out in subpackets of 1024 bytes, gathered
// into large writes; between writes the reverse channel is looked at without
// waiting, so a ZRPOS restarts the stream early. A receiver that cannot
// overlap disk and line, or that gives a buffer size, gets ZCRCW at each
// buffer's end; a streaming one gets ZCRCQ now and then, and the sender never
// runs more than a window ahead of its last ZACK.
#include "transfer/zmodem/send.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "core/resettable.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"
#include "transfer/crc.h"
#include "transfer/progress.h"
#include "transfer/xmodem/sender.h"
#include "transfer/zmodem/link.h"

namespace zek {
namespace {

constexpr int START_ATTEMPTS = 10;                   // ZRQINITs before giving up
constexpr int START_TICKS = 50;                      // ticks for each answer to it
constexpr int FILE_ATTEMPTS = 10;                    // ZFILEs (or ZEOFs) without an answer
constexpr int FIN_ATTEMPTS = 3;                      // ZFINs without an answer
constexpr std::size_t WRITE_PIECE = 32768;           // encoded bytes gathered per write
constexpr std::uint32_t QUERY_EVERY = 131072;        // bytes between ZCRCQs while streaming
constexpr std::uint32_t WINDOW = 2097152;            // bytes sent beyond the last ZACK at most
constexpr std::uint32_t HALF_DUPLEX_SEGMENT = 8192;  // bytes per ZCRCW without a buffer size
constexpr std::size_t READ_PIECE = 32768;            // file bytes read at a time

// The file read ahead in large pieces, handed out a subpacket at a time.
struct ReadAhead {
    unsigned char buf[READ_PIECE];  // bytes read from the file
    std::size_t used = 0;           // bytes in buf
    std::size_t at = 0;             // next byte to hand out
    bool short_read = false;        // the last read reached the end of the file
};

// The session in progress; one at a time (the walker's action reaches it).
struct SendSession {
    ZLink link;                 // the line
    ZSendOptions options;       // as the command was given
    bool started = false;       // ZRINIT received
    bool failed = false;        // the session is over for good
    bool streaming = true;      // the receiver overlaps disk and line
    std::uint32_t segment = 0;  // bytes between ZCRCWs; 0 streams
    ReadAhead ahead;            // the file being sent, read ahead
};
SendSession session;
const Resettable session_resets{[] { session = SendSession{}; }};

// What the receiver's answer during a file came to.
enum class Answer { go_on, restart, skip, fail, none };

struct FileRun {
    HostFile* file = nullptr;
    FileStamp stamp;
    std::uint32_t pos = 0;        // next byte to send
    std::uint32_t acked = 0;      // what the receiver confirmed
    int errors = 0;               // ZRPOS and timeouts since the receiver last got further
    std::uint32_t error_pos = 0;  // where the receiver last asked to restart
    bool unconfirmed = false;     // restarted at error_pos; no ZACK beyond it yet
    const char* why = nullptr;    // why the file failed, as the failure line tells it
    char shown[PRINTABLE_NAME_SIZE];
};

// A header from the receiver within the input's timeout.
ZRead answer(ZHeader& h, int ticks) {
    session.link.in.ticks = ticks;
    return zm_read_header(session.link.in, h);
}

// A header from the receiver before `deadline`: headers that the exchange
// lets pass do not give it more time.
ZRead answer_by(ZHeader& h, Micros deadline) {
    session.link.in.deadline = deadline;
    ZRead r = zm_read_header(session.link.in, h);
    session.link.in.deadline = 0;
    return r;
}

// Why a read that ended the exchange ended it, in the failure line's words.
const char* read_failure(ZRead r) {
    if (session.link.in.carrier_lost()) return "carrier lost";
    if (r == ZRead::stopped) return "cancelled";
    if (r == ZRead::cancelled) return "cancelled by the far end";
    return "no answer from the receiver";
}

// Fails the file for `why` (the first reason given stands).
Answer fail(FileRun& run, const char* why) {
    if (run.why == nullptr) run.why = why;
    return Answer::fail;
}

// What a receiver's header that ends the file says.
const char* refusal(ZType type) {
    switch (type) {
        case ZType::ZFERR:
            return "the receiver could not write it";
        case ZType::ZFIN:
            return "the receiver ended the session";
        case ZType::ZCAN:
            return "cancelled by the far end";
        default:
            return "the receiver aborted";
    }
}

// ZRINIT's capabilities: the CRC, the escaping and how far to stream.
void take_capabilities(const ZHeader& h) {
    unsigned char f0 = h.f0();
    session.link.crc32 = (f0 & CANFC32) != 0;
    session.link.out.set_escape_controls(session.options.escape_controls || (f0 & ESCCTL));
    session.streaming = (f0 & CANFDX) && (f0 & CANOVIO);
    std::uint32_t buffer = h.p[0] | h.p[1] << 8;
    session.segment = buffer != 0 ? buffer : (session.streaming ? 0 : HALF_DUPLEX_SEGMENT);
}

// ZSINIT asks the receiver to escape every control character too; it goes
// out once, and again only when the receiver did not take it (silence or
// ZNAK). A ZRINIT meanwhile is the receiver's answer to an earlier ZRQINIT
// (a receiver started first answers twice) and is let pass.
bool send_init() {
    ZLink& link = session.link;
    for (int i = 0; i < FILE_ATTEMPTS; ++i) {
        link.out.bin_header(ZHeader::flags(ZType::ZSINIT, TESCCTL), link.crc32);
        link.out.subpacket(reinterpret_cast<const unsigned char*>(""), 1, ZEnd::ZCRCW, link.crc32);
        link.send();
        Micros deadline = zm_ticks_from_now(ZM_HEADER_TICKS);
        for (;;) {
            ZHeader h;
            ZRead r = answer_by(h, deadline);
            if (r == ZRead::ok && h.type == ZType::ZACK) return true;
            if (r == ZRead::cancelled || r == ZRead::stopped) {
                if (!link.in.carrier_lost())
                    out_printf(r == ZRead::stopped ? "Cancelled\n" : "Cancelled by the far end\n");
                return false;
            }
            if (r != ZRead::ok || h.type == ZType::ZNAK) break;
        }
    }
    out_printf("The receiver did not take the escape request\n");
    return false;
}

bool start_session() {
    ZLink& link = session.link;
    // What an earlier session left on the line (its last answers) is not
    // for this one; a receiver that is waiting answers the ZRQINIT anew.
    link.in.discard();
    static const unsigned char wake[] = {'r', 'z', '\r'};
    link.out.raw(wake, sizeof wake);
    for (int i = 0; i < START_ATTEMPTS; ++i) {
        link.hex(ZHeader::at(ZType::ZRQINIT, 0));
        ZHeader h;
        ZRead r = answer(h, START_TICKS);
        if (r == ZRead::cancelled || r == ZRead::stopped) {
            if (!link.in.carrier_lost())
                out_printf(r == ZRead::stopped ? "Cancelled\n" : "Cancelled by the far end\n");
            return false;
        }
        if (r != ZRead::ok) continue;
        if (h.type == ZType::ZCHALLENGE) {
            link.hex(ZHeader::at(ZType::ZACK, h.pos()));
            continue;
        }
        if (h.type != ZType::ZRINIT) continue;
        take_capabilities(h);
        return !session.options.escape_controls || send_init();
    }
    out_printf("No answer from the receiver\n");
    return false;
}

// The ZFILE subpacket: the name, then length and time (octal) as a YMODEM
// name block gives them, mode (octal), serial number 0, files left 0 and
// bytes left 0.
std::size_t file_info(const char* path, const FileStamp& st, unsigned char* buf, std::size_t cap) {
    const char* base = path_base_name(path);
    std::size_t name_size = std::strlen(base);
    if (name_size > NAME_BYTES_MAX) name_size = NAME_BYTES_MAX;
    std::memcpy(buf, base, name_size);
    buf[name_size] = 0;
    char* numbers = reinterpret_cast<char*>(buf) + name_size + 1;
    std::size_t room = cap - name_size - 1;
    std::size_t n = xm_file_info(numbers, room, st.size, st.mtime);
    int more = std::snprintf(numbers + n, room - n, " %o 0 0 0", st.mode);
    return name_size + 1 + n + static_cast<std::size_t>(more) + 1;
}

// The file's CRC-32 up to `length` bytes (0: the whole file), for ZCRC.
std::uint32_t file_crc(HostFile* file, std::uint32_t length) {
    unsigned char buf[8192];
    std::uint32_t crc = 0, done = 0;
    file_seek(file, 0);
    for (;;) {
        std::size_t want = sizeof buf;
        if (length != 0 && length - done < want) want = length - done;
        long n = want > 0 ? file_read(file, buf, want) : 0;
        if (n <= 0) break;
        crc = crc32_ieee(buf, static_cast<std::size_t>(n), crc);
        done += static_cast<std::uint32_t>(n);
    }
    return crc;
}

// Offers the file until the receiver answers with ZRPOS or ZSKIP. The
// offer goes out again only when the receiver did not take it (silence
// until the deadline, ZNAK): a ZRINIT or ZACK meanwhile answers something
// earlier, and a second offer would start the file twice.
Answer offer_file(const char* path, FileRun& run) {
    ZLink& link = session.link;
    unsigned char info[NAME_BYTES_MAX + 96];
    std::size_t size = file_info(path, run.stamp, info, sizeof info);
    unsigned char conversion = session.options.resume ? ZCRESUM : 1;
    for (int i = 0; i < FILE_ATTEMPTS; ++i) {
        link.out.bin_header(ZHeader::flags(ZType::ZFILE, conversion), link.crc32);
        link.out.subpacket(info, size, ZEnd::ZCRCW, link.crc32);
        link.send();
        Micros deadline = zm_ticks_from_now(ZM_HEADER_TICKS);
        for (;;) {
            ZHeader h;
            ZRead r = answer_by(h, deadline);
            if (r == ZRead::cancelled || r == ZRead::stopped) return fail(run, read_failure(r));
            if (r != ZRead::ok) break;
            if (h.type == ZType::ZRINIT || h.type == ZType::ZACK) continue;
            if (h.type == ZType::ZRPOS) {
                run.pos = run.acked = run.error_pos = h.pos();
                return Answer::restart;
            }
            if (h.type == ZType::ZSKIP) return Answer::skip;
            if (h.type == ZType::ZCRC) {
                link.hex(ZHeader::at(ZType::ZCRC, file_crc(run.file, h.pos())));
                continue;
            }
            if (h.type == ZType::ZABORT || h.type == ZType::ZFERR || h.type == ZType::ZFIN ||
                h.type == ZType::ZCAN)
                return fail(run, refusal(h.type));
            break;  // ZNAK or anything else: offer it again
        }
    }
    return fail(run, "no answer from the receiver");
}

// One header from the receiver during the data; what the run must do. While
// the stream runs (`streaming`), a ZRPOS for the position it was just
// restarted at, before the receiver has acknowledged anything beyond it,
// was sent before the receiver saw the restart (a receiver that skips the
// old stream may ask again at every false header in it): restarting again
// would cut the new stream and bring yet another ZRPOS.
Answer judge(const ZHeader& h, FileRun& run, bool streaming = false) {
    switch (h.type) {
        case ZType::ZRPOS:
            if (streaming && run.unconfirmed && h.pos() == run.error_pos) return Answer::go_on;
            run.unconfirmed = true;
            if (h.pos() > run.error_pos) run.errors = 0;
            run.error_pos = h.pos();
            if (++run.errors > ZM_ERRORS_MAX) return fail(run, "too many errors");
            run.pos = run.acked = h.pos();
            return Answer::restart;
        case ZType::ZACK:
            if (h.pos() > run.acked && h.pos() <= run.pos) run.acked = h.pos();
            if (h.pos() > run.error_pos) run.unconfirmed = false;
            return Answer::go_on;
        case ZType::ZSKIP:
            return Answer::skip;
        case ZType::ZABORT:
        case ZType::ZFERR:
        case ZType::ZFIN:
        case ZType::ZCAN:
            return fail(run, refusal(h.type));
        default:
            return Answer::go_on;
    }
}

// An answer while the stream runs.
Answer read_answer(FileRun& run, int ticks) {
    ZHeader h;
    ZRead r = answer(h, ticks);
    if (r == ZRead::cancelled || r == ZRead::stopped) return fail(run, read_failure(r));
    if (r != ZRead::ok) return Answer::none;
    return judge(h, run, true);
}

// Headers already waiting on the reverse channel, looked at without a wait.
Answer look_back(FileRun& run) {
    ZLineInput& in = session.link.in;
    while (in.ready()) {
        int c = in.next();
        if (c != ZPAD && c != ZDLE) continue;
        in.unread();
        Answer a = read_answer(run, 1);
        if (a != Answer::go_on && a != Answer::none) return a;
    }
    return Answer::go_on;
}

// Waits for the receiver to catch up: a ZACK of everything sent at a ZCRCW,
// or one that brings the window back within bounds.
Answer wait_acked(FileRun& run, std::uint32_t upto) {
    while (run.acked < upto) {
        Answer a = read_answer(run, ZM_HEADER_TICKS);
        if (a == Answer::none) {
            if (++run.errors > ZM_ERRORS_MAX) return fail(run, "no answer from the receiver");
            run.pos = run.acked;
            run.error_pos = run.acked;
            run.unconfirmed = true;
            return Answer::restart;
        }
        if (a != Answer::go_on) return a;
    }
    return Answer::go_on;
}

// How a subpacket of `n` bytes ends; `since` counts the bytes since the
// receiver was last asked for an answer.
ZEnd end_of(std::size_t n, bool last, std::uint32_t& since) {
    if (last) return ZEnd::ZCRCE;
    since += static_cast<std::uint32_t>(n);
    if (session.segment != 0 && since >= session.segment) {
        since = 0;
        return ZEnd::ZCRCW;
    }
    if (session.segment == 0 && since >= QUERY_EVERY) {
        since = 0;
        return ZEnd::ZCRCQ;
    }
    return ZEnd::ZCRCG;
}

// After each write: the far end still there, the reverse channel, the
// window, the stop key.
Answer after_write(FileRun& run, ZEnd end) {
    if (session.link.in.far_end_gone()) return fail(run, "carrier lost");
    Answer a = look_back(run);
    if (a != Answer::go_on) return a;
    if (end == ZEnd::ZCRCW) return wait_acked(run, run.pos);
    if (run.pos - run.acked > WINDOW) return wait_acked(run, run.pos - WINDOW / 2);
    if (zm_stop_key()) return fail(run, "cancelled");
    progress_update(run.pos);
    return Answer::go_on;
}

// The next subpacket's bytes (ZM_SUBPACKET, fewer at the end of the file)
// from the read-ahead; the count, or -1 when the file cannot be read.
long next_slice(HostFile* file, ReadAhead& ra, const unsigned char*& data) {
    if (ra.at == ra.used && !ra.short_read) {
        long n = file_read(file, ra.buf, sizeof ra.buf);
        if (n < 0) return -1;
        ra.used = static_cast<std::size_t>(n);
        ra.at = 0;
        ra.short_read = ra.used < sizeof ra.buf;
    }
    std::size_t n = std::min(ZM_SUBPACKET, ra.used - ra.at);
    data = ra.buf + ra.at;
    ra.at += n;
    return static_cast<long>(n);
}

// One ZDATA frame from run.pos to the end of the file, or until the
// receiver interrupts it.
Answer stream_frame(FileRun& run) {
    ZLink& link = session.link;
    if (!file_seek(run.file, run.pos)) return fail(run, "cannot read the file");
    ReadAhead& ra = session.ahead;
    ra.used = ra.at = 0;
    ra.short_read = false;
    link.out.bin_header(ZHeader::at(ZType::ZDATA, run.pos), link.crc32);
    // After a restart the first subpacket asks for a ZACK: the sign that
    // the receiver has the new stream.
    std::uint32_t since = run.unconfirmed && session.segment == 0 ? QUERY_EVERY : 0;
    for (;;) {
        const unsigned char* data = nullptr;
        long n = next_slice(run.file, ra, data);
        if (n < 0) return fail(run, "cannot read the file");
        bool last = static_cast<std::size_t>(n) < ZM_SUBPACKET;
        ZEnd end = end_of(static_cast<std::size_t>(n), last, since);
        link.out.subpacket(data, static_cast<std::size_t>(n), end, link.crc32);
        run.pos += static_cast<std::uint32_t>(n);
        if (last || end == ZEnd::ZCRCW || link.out.size() >= WRITE_PIECE) {
            link.send();
            Answer a = after_write(run, end);
            if (a != Answer::go_on) return a;
            // ZCRCW ended the frame: the data goes on in a new one.
            if (end == ZEnd::ZCRCW && !last)
                link.out.bin_header(ZHeader::at(ZType::ZDATA, run.pos), link.crc32);
        }
        if (last) return Answer::go_on;
    }
}

// ZEOF until the receiver says it has the file (its ZRINIT), which
// confirms every byte.
Answer end_file(FileRun& run) {
    for (int i = 0; i < FILE_ATTEMPTS; ++i) {
        session.link.bin(ZHeader::at(ZType::ZEOF, run.pos));
        Micros deadline = zm_ticks_from_now(ZM_HEADER_TICKS);
        for (;;) {
            ZHeader h;
            ZRead r = answer_by(h, deadline);
            if (r == ZRead::cancelled || r == ZRead::stopped) return fail(run, read_failure(r));
            if (r != ZRead::ok) break;
            if (h.type == ZType::ZRINIT) {
                run.acked = run.pos;
                return Answer::go_on;
            }
            Answer a = judge(h, run);
            if (a != Answer::go_on) return a;
        }
    }
    return fail(run, "the receiver did not confirm the end of the file");
}

// The data phase: frames until ZEOF is answered.
Answer send_data(FileRun& run) {
    for (;;) {
        Answer a = stream_frame(run);
        if (a == Answer::go_on) a = end_file(run);
        if (a != Answer::restart) return a;
        session.link.in.discard();
    }
}

ZFileResult run_file(const char* path, FileRun& run) {
    Answer a = offer_file(path, run);
    if (a == Answer::restart) {
        progress_start(run.shown, run.stamp.size, ProgressOptions{false, false, run.pos});
        a = send_data(run);
    }
    if (a == Answer::skip) {
        progress_end(false);
        out_printf("\r`%s' skipped by the receiver\n", run.shown);
        return ZFileResult::skipped;
    }
    if (a == Answer::go_on) {
        progress_update(run.acked);
        progress_end(true);
        return ZFileResult::done;
    }
    session.link.cancel();
    session.failed = true;
    progress_end(false);
    out_printf("\n`%s' failed: %s; %llu bytes confirmed\n", run.shown,
               run.why != nullptr ? run.why : "the receiver aborted",
               static_cast<unsigned long long>(run.acked));
    return ZFileResult::failed;
}

}  // namespace

void zm_send_begin(const ZSendOptions& options) {
    session = SendSession{};
    session.options = options;
    session.link.in.watch_line();
}

ZFileResult zm_send_file(const char* path) {
    if (session.failed) return ZFileResult::failed;
    FileRun run;
    printable_name(path_base_name(path), run.shown, sizeof run.shown);
    run.file = file_open_read(path);
    if (run.file == nullptr || !file_stamp(path, run.stamp)) {
        file_close(run.file);
        char shown[PRINTABLE_NAME_SIZE];
        out_printf("Can't open `%s'\n", printable_name(path, shown, sizeof shown));
        return ZFileResult::cannot_open;
    }
    if (run.stamp.size > UINT32_MAX) {
        file_close(run.file);
        out_printf("`%s' is too large for ZMODEM (4 GiB at most)\n", run.shown);
        return ZFileResult::cannot_open;
    }
    if (!session.started) {
        session.started = start_session();
        if (!session.started) {
            session.link.cancel();
            session.failed = true;
            file_close(run.file);
            return ZFileResult::failed;
        }
    }
    out_printf("Sending `%s', %llu bytes\n", run.shown,
               static_cast<unsigned long long>(run.stamp.size));
    ZFileResult r = run_file(path, run);
    file_close(run.file);
    return r;
}

bool zm_send_end() {
    if (session.failed) return false;
    // No file went: no session was started, and none is begun to end it.
    if (!session.started) return true;
    // ZFIN goes out again only after silence: another header meanwhile (a
    // ZRINIT repeated by a receiver that waited) is let pass, so that the
    // receiver gets no ZFIN after its answer and the session ends whole.
    bool answered = false;
    for (int i = 0; i < FIN_ATTEMPTS && !answered; ++i) {
        session.link.hex(ZHeader::at(ZType::ZFIN, 0));
        Micros deadline = zm_ticks_from_now(ZM_HEADER_TICKS);
        ZRead r = ZRead::ok;
        while (!answered && r == ZRead::ok) {
            ZHeader h;
            r = answer_by(h, deadline);
            answered = r == ZRead::ok && h.type == ZType::ZFIN;
        }
        if (r == ZRead::cancelled || r == ZRead::stopped) break;
    }
    static const unsigned char over[] = {'O', 'O'};
    session.link.out.raw(over, sizeof over);
    session.link.send();
    return true;
}

}  // namespace zek
