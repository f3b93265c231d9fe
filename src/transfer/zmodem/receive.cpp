// The ZMODEM receiver. It asks for each file with ZRPOS (0, or the size of
// the prefix it resumes), reads subpackets straight from the driver's queue
// and writes the file in large pieces. After an error it sends ZRPOS with
// its position and skips everything up to the sender's ZDATA at that
// position. A file it may not create or must not replace is skipped (ZSKIP).
#include "transfer/zmodem/receive.h"

#include <cstring>
#include <string>
#include <vector>

#include "console/output.h"
#include "core/resettable.h"
#include "files/printable.h"
#include "transfer/progress.h"
#include "transfer/received_file.h"
#include "transfer/xmodem/receiver.h"
#include "transfer/zmodem/link.h"

namespace zek {
namespace {

constexpr int QUIET_MAX = 10;               // ZRINITs sent to a silent sender before giving up
constexpr int DATA_TICKS = 50;              // ticks a subpacket may pause inside
constexpr std::size_t WRITE_PIECE = 65536;  // bytes gathered per file write
constexpr int KEY_LOOK_EVERY = 64;          // subpackets between looks at the keyboard
constexpr int FINISH_TICKS = 5;             // ticks the sender's "OO" may take

// The session in progress.
struct ReceiveSession {
    ZLink link;               // the line
    ZReceiveOptions options;  // as the command was given
    ZReceiveCounts* counts = nullptr;
    bool finished = false;                 // ZFIN answered: the sender's "OO" is still to be taken
    unsigned char data[ZM_SUBPACKET_MAX];  // the last subpacket
};
ReceiveSession receive_session;  // the session in progress; one at a time
const Resettable receive_session_resets{[] { receive_session = ReceiveSession{}; }};

// One file being received.
struct FileIn {
    HostFile* file = nullptr;
    ZFileInfo info;
    char shown[PRINTABLE_NAME_SIZE];
    std::uint32_t pos = 0;               // the sender's position: bytes received so far
    std::uint64_t stored = 0;            // bytes the file holds
    bool cut = false;                    // bytes beyond the announced length were dropped
    bool write_failed = false;           // the disk refused bytes
    std::vector<unsigned char> pending;  // bytes not yet written
    int errors = 0;                      // errors since the last good subpacket
    bool asked = false;                  // ZRPOS sent, its ZDATA not yet seen
    const char* why = nullptr;           // why the file failed, as the failure line tells it
};

enum class Outcome { done, failed };

void send_rinit(ReceiveSession& s) {
    unsigned char f0 = CANFDX | CANOVIO | CANFC32;
    if (s.options.escape_controls) f0 |= ESCCTL;
    s.link.hex(ZHeader::flags(ZType::ZRINIT, f0));
}

// Takes the data into the file, never beyond the announced length.
void store(FileIn& f, const unsigned char* data, std::size_t size) {
    f.pos += static_cast<std::uint32_t>(size);
    if (f.info.has_length && f.stored + size > f.info.length) {
        f.cut = true;
        size = static_cast<std::size_t>(f.info.length - f.stored);
    }
    f.pending.insert(f.pending.end(), data, data + size);
    f.stored += size;
    if (f.pending.size() >= WRITE_PIECE) {
        if (!file_write(f.file, f.pending.data(), f.pending.size())) f.write_failed = true;
        f.pending.clear();
    }
}

bool close_file(FileIn& f) {
    bool ok = f.pending.empty() || file_write(f.file, f.pending.data(), f.pending.size());
    f.pending.clear();
    ok = file_close(f.file) && ok && !f.write_failed;
    f.file = nullptr;
    return ok;
}

// The reply to a file that is not received: its reason, and ZSKIP.
void skip_file(ReceiveSession& s, const char* reason, const char* shown) {
    out_printf(reason, shown);
    s.counts->skipped++;
    s.link.hex(ZHeader::at(ZType::ZSKIP, 0));
}

void resume_at(FileIn& f, std::uint64_t size) {
    f.pos = static_cast<std::uint32_t>(size);
    f.stored = size;
    out_printf("Resuming `%s' at %llu\n", f.shown, static_cast<unsigned long long>(size));
}

// Opens the file the ZFILE names, as the options allow; sets the position
// to resume at. False when it is skipped (the sender has been told).
bool open_target(ReceiveSession& s, FileIn& f) {
    const char* name = f.info.name;
    if (!f.info.creatable) {
        skip_file(s, "Refused `%s': not a name for a file here\n", f.shown);
        return false;
    }
    FileStamp st;
    bool exists = file_stamp(name, st);
    if (exists && s.options.resume && f.info.has_length && st.size == f.info.length) {
        skip_file(s, "`%s' is already complete: skipped\n", f.shown);
        return false;
    }
    // A resume goes on from what a failed receive kept beside the file, or
    // from a beginning of the file under its own name.
    std::uint64_t kept = 0;
    bool resume = s.options.resume && f.info.has_length;
    if (resume && (f.file = received_file_resume_partial(name, f.info.length, kept))) {
        resume_at(f, kept);
    } else if (resume && exists && st.size < f.info.length) {
        f.file = received_file_resume_in_place(name);
        if (f.file) resume_at(f, st.size);
    } else if (exists && !s.options.overwrite) {
        skip_file(s, "`%s' exists: skipped (rz -y replaces, rz -r resumes)\n", f.shown);
        return false;
    } else {
        f.file = received_file_open(name);
    }
    if (f.file == nullptr) {
        s.counts->failed++;
        out_printf("Cannot create `%s'\n", f.shown);
        s.link.hex(ZHeader::at(ZType::ZSKIP, 0));
        return false;
    }
    return true;
}

// Fails the file for `why` (the first reason given stands); false.
bool give_up(FileIn& f, const char* why) {
    if (f.why == nullptr) f.why = why;
    return false;
}

// Why a read that ended the file ended it.
const char* read_failure(const ReceiveSession& s, ZRead r) {
    if (s.link.in.carrier_lost()) return "carrier lost";
    if (r == ZRead::stopped) return "cancelled";
    return "cancelled by the far end";
}

// After a bad subpacket or header: ask for the data again from our position.
bool ask_again(ReceiveSession& s, FileIn& f) {
    if (++f.errors > ZM_ERRORS_MAX) return give_up(f, "too many errors");
    s.link.hex(ZHeader::at(ZType::ZRPOS, f.pos));
    f.asked = true;
    return true;
}

// The subpackets of one ZDATA frame. False when the file must be given up.
bool read_frame(ReceiveSession& s, FileIn& f, bool crc32) {
    s.link.in.ticks = DATA_TICKS;
    for (int count = 1;; ++count) {
        std::size_t size = 0;
        ZEnd end = ZEnd::ZCRCG;
        ZRead r = zm_read_subpacket(s.link.in, crc32, s.data, sizeof s.data, size, end);
        if (r == ZRead::cancelled || r == ZRead::stopped) return give_up(f, read_failure(s, r));
        if (r != ZRead::ok) return ask_again(s, f);
        f.errors = 0;
        f.asked = false;
        store(f, s.data, size);
        if (f.write_failed) return give_up(f, "cannot write the file");
        if (end == ZEnd::ZCRCW || end == ZEnd::ZCRCQ) s.link.hex(ZHeader::at(ZType::ZACK, f.pos));
        if (end == ZEnd::ZCRCW || end == ZEnd::ZCRCE) return true;
        progress_update(f.pos);
        if (count % KEY_LOOK_EVERY == 0 && zm_stop_key()) return give_up(f, "cancelled");
    }
}

// Headers and frames until the ZEOF at our position.
Outcome receive_data(ReceiveSession& s, FileIn& f) {
    s.link.hex(ZHeader::at(ZType::ZRPOS, f.pos));
    for (;;) {
        ZHeader h;
        bool crc32 = false;
        s.link.in.ticks = ZM_HEADER_TICKS;
        ZRead r = zm_read_header(s.link.in, h, &crc32);
        if (r == ZRead::cancelled || r == ZRead::stopped) {
            give_up(f, read_failure(s, r));
            return Outcome::failed;
        }
        // Once ZRPOS is out, what the sender had already sent is noise to
        // skip; only silence asks again.
        if (r != ZRead::ok) {
            if ((r == ZRead::timeout || !f.asked) && !ask_again(s, f)) return Outcome::failed;
            continue;
        }
        if (h.type == ZType::ZDATA) {
            bool ok = h.pos() == f.pos ? read_frame(s, f, crc32) : ask_again(s, f);
            if (!ok) return Outcome::failed;
        } else if (h.type == ZType::ZEOF && h.pos() == f.pos) {
            return Outcome::done;
        } else if (h.type == ZType::ZFILE) {
            std::size_t size;
            ZEnd end;
            zm_read_subpacket(s.link.in, crc32, s.data, sizeof s.data, size, end);
            s.link.hex(ZHeader::at(ZType::ZRPOS, f.pos));
        } else if (h.type == ZType::ZFIN || h.type == ZType::ZABORT) {
            give_up(f, "the sender ended the session");
            return Outcome::failed;
        }
    }
}

void report_length(const FileIn& f) {
    if (f.cut)
        out_printf("`%s': data beyond the announced %llu bytes dropped\n", f.shown,
                   static_cast<unsigned long long>(f.info.length));
    else if (f.info.has_length && f.stored < f.info.length)
        out_printf("`%s': %llu bytes arrived of %llu announced\n", f.shown,
                   static_cast<unsigned long long>(f.stored),
                   static_cast<unsigned long long>(f.info.length));
}

// A file that was not received: the file of its name stays as it was, and
// what arrived is kept beside it for a resume (or, when `drop`, removed if
// nothing did). The session ends.
bool file_failed(ReceiveSession& s, const FileIn& f, bool drop) {
    s.counts->failed++;
    progress_end(false);
    out_printf("\n`%s' failed: %s; %llu bytes received\n", f.shown,
               f.why != nullptr ? f.why : "cannot write the file",
               static_cast<unsigned long long>(f.stored));
    if (drop && received_file_drop()) out_printf("rz -r resumes it\n");
    s.link.cancel();
    return false;
}

// A file whose end came before its announced length: it is not put in place
// (the file of its name stays as it was, what arrived is kept for a resume),
// and the session goes on with the next file.
bool file_short(ReceiveSession& s, const FileIn& f) {
    progress_end(false);
    report_length(f);
    s.counts->failed++;
    out_printf("`%s' is short: not put in place\n", f.shown);
    if (received_file_drop()) out_printf("rz -r resumes it\n");
    send_rinit(s);
    return true;
}

// One file from its ZFILE subpacket to its ZEOF. False when the session
// must end.
bool receive_file(ReceiveSession& s, const unsigned char* data, std::size_t size) {
    FileIn f;
    zm_parse_file_info(data, size, f.info);
    printable_name(f.info.name, f.shown, sizeof f.shown);
    if (!open_target(s, f)) return true;
    out_printf("Receiving `%s'", f.shown);
    if (f.info.has_length)
        out_printf(", %llu bytes", static_cast<unsigned long long>(f.info.length));
    out_printf("\n");
    progress_start(f.shown, f.info.length, ProgressOptions{false, false, f.pos});
    Outcome o = receive_data(s, f);
    bool closed = close_file(f);
    if (!closed) give_up(f, "cannot write the file");
    if (o == Outcome::failed || !closed) return file_failed(s, f, true);
    if (f.info.has_length && f.stored < f.info.length) return file_short(s, f);
    if (!received_file_keep()) {
        give_up(f, "cannot put it in place");
        return file_failed(s, f, false);
    }
    if (f.info.has_mtime) file_set_mtime(f.info.name, f.info.mtime);
    progress_update(f.pos);
    progress_end(true);
    report_length(f);
    s.counts->received++;
    send_rinit(s);
    return true;
}

// The subpacket after a ZFILE or ZSINIT header; false (and ZNAK sent) when
// it did not arrive whole.
bool read_info(ReceiveSession& s, bool crc32, std::size_t& size) {
    ZEnd end;
    s.link.in.ticks = ZM_HEADER_TICKS;
    ZRead r = zm_read_subpacket(s.link.in, crc32, s.data, sizeof s.data - 1, size, end);
    if (r == ZRead::ok) return true;
    s.link.hex(ZHeader::at(ZType::ZNAK, 0));
    return false;
}

// The end of the session: ZFIN answered. The files are in place; what is
// left of the session on the line is taken by zm_receive_tidy.
void finish(ReceiveSession& s) {
    s.link.hex(ZHeader::at(ZType::ZFIN, 0));
    s.finished = true;
}

}  // namespace

// The rest of the session taken off the line up to the sender's "OO" (a
// ZFIN the sender sent again is answered again), so that nothing of it is
// left for what runs next. A sender whose "OO" is lost (one that flushes
// its terminal as it ends) costs this wait, after the summary; keys typed
// meanwhile wait for the prompt.
void zm_receive_tidy() {
    ReceiveSession& s = receive_session;
    if (!s.finished) return;
    s.finished = false;
    ZLineInput& in = s.link.in;
    in.watch_keys = false;
    in.deadline = zm_ticks_from_now(FINISH_TICKS);
    for (int os = 0; os < 2;) {
        int c = in.next();
        if (c < 0) break;
        os = c == 'O' ? os + 1 : 0;
        if (c != ZPAD) continue;
        in.unread();
        ZHeader h;
        if (zm_read_header(in, h) == ZRead::ok && h.type == ZType::ZFIN)
            s.link.hex(ZHeader::at(ZType::ZFIN, 0));
    }
    in.deadline = 0;
    in.watch_keys = true;
}

namespace {

enum class Turn { again, ended, failed };

// One header of the session level and what it leads to.
Turn session_turn(ReceiveSession& s, const ZHeader& h, bool crc32) {
    std::size_t size = 0;
    switch (h.type) {
        case ZType::ZSINIT:
            if (!read_info(s, crc32, size)) return Turn::again;
            if (h.f0() & TESCCTL) s.link.out.set_escape_controls(true);
            s.link.hex(ZHeader::at(ZType::ZACK, 0));
            return Turn::again;
        case ZType::ZFILE:
            if (!read_info(s, crc32, size)) return Turn::again;
            return receive_file(s, s.data, size) ? Turn::again : Turn::failed;
        case ZType::ZFIN:
            finish(s);
            return Turn::ended;
        case ZType::ZCOMMAND:
            read_info(s, crc32, size);
            s.link.hex(ZHeader::at(ZType::ZCOMPL, 1));  // commands are never run
            return Turn::again;
        default:
            send_rinit(s);
            return Turn::again;
    }
}

}  // namespace

bool zm_receive(const ZReceiveOptions& options, ZReceiveCounts& counts) {
    ReceiveSession& s = receive_session;
    s = ReceiveSession{};
    s.options = options;
    s.counts = &counts;
    s.link.out.set_escape_controls(options.escape_controls);
    s.link.in.watch_line();
    send_rinit(s);
    for (int quiet = 0;;) {
        ZHeader h;
        bool crc32 = false;
        s.link.in.ticks = ZM_HEADER_TICKS;
        ZRead r = zm_read_header(s.link.in, h, &crc32);
        if (r == ZRead::cancelled || r == ZRead::stopped) {
            if (s.link.in.carrier_lost()) return false;
            if (r == ZRead::stopped) s.link.cancel();
            out_printf(r == ZRead::stopped ? "Cancelled\n" : "Cancelled by the far end\n");
            return false;
        }
        if (r != ZRead::ok) {
            if (++quiet > QUIET_MAX) {
                out_printf("No answer from the sender\n");
                s.link.cancel();
                return false;
            }
            send_rinit(s);
            continue;
        }
        quiet = 0;
        Turn t = session_turn(s, h, crc32);
        if (t == Turn::ended) return counts.failed == 0;
        if (t == Turn::failed) return false;
    }
}

void zm_parse_file_info(const unsigned char* data, std::size_t size, ZFileInfo& info) {
    info = ZFileInfo{};
    std::size_t n = 0;
    while (n < size && data[n] != 0) ++n;
    std::string raw(reinterpret_cast<const char*>(data), n);
    std::size_t slash = raw.find_last_of("/\\:");
    std::string base = slash == std::string::npos ? raw : raw.substr(slash + 1);
    base.resize(xm_name_cut(base.data(), base.size(), RECEIVED_NAME_MAX));
    std::memcpy(info.name, base.c_str(), base.size() + 1);
    info.creatable = xm_name_creatable(info.name, xm_name_is_clean(info.name));
    // The numbers after the name, length (decimal) and time (octal), are
    // those of a YMODEM name block; a time of 0 is none.
    XmFileInfo numbers = xm_take_file_info(data, size);
    info.has_length = numbers.has_length;
    info.length = numbers.length;
    info.has_mtime = numbers.has_mtime && numbers.mtime > 0;
    if (info.has_mtime) info.mtime = numbers.mtime;
}

}  // namespace zek
