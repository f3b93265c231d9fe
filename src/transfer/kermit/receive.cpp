// The Kermit receiver. Every packet is acknowledged as it arrives in order;
// a damaged or missing one is asked for again by a NAK, and a repeat of
// the packet before is answered with the same acknowledgement. A file that
// may not be written is refused in the answer to its attributes, or, from a
// sender without them, in the answer to its first data packet.
#include "transfer/kermit/receive.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/output.h"
#include "files/printable.h"
#include "platform/files.h"
#include "transfer/kermit/attributes.h"
#include "transfer/kermit/progress.h"
#include "transfer/kermit/session.h"
#include "transfer/received_file.h"
#include "transfer/xmodem/receiver.h"

namespace zek {
namespace {

constexpr int START_TRIES = 20;             // NAKs to a silent sender before giving up
constexpr std::size_t WRITE_PIECE = 65536;  // bytes gathered per file write
constexpr std::size_t ANSWER_ROOM = 60;     // characters of a name in an acknowledgement

// One file being received.
struct FileIn {
    std::string name;  // the name it is written under
    char shown[PRINTABLE_NAME_SIZE] = "";
    HostFile* file = nullptr;  // open while it is received
    bool refused = false;      // the file is not taken: its data is answered 'X'
    bool write_failed = false;
    KAttributes attrs;
    std::uint64_t stored = 0;
    std::vector<unsigned char> pending;  // bytes not yet written
    KProgress progress;
};

struct Receive {
    KLink link;
    KReceiveOptions options;
    KReceiveCounts* counts = nullptr;
    int expected = 0;                     // the sequence number of the next packet
    std::vector<unsigned char> init_ack;  // our answer to the Send-Init, as sent
    std::map<int, KPacket> ahead;         // packets that came before their turn
};

void ack(Receive& r, int seq, const std::string& text = "") {
    KPacket p;
    p.type = 'Y';
    p.seq = seq;
    p.data = kermit_encode_text(r.link.agreed.out, text, ANSWER_ROOM);
    r.link.send(p);
}

void nak(Receive& r, int seq) {
    KPacket p;
    p.type = 'N';
    p.seq = seq;
    r.link.send(p);
}

void refuse(Receive& r, FileIn& f, const char* format) {
    out_printf(format, f.shown);
    f.refused = true;
    r.counts->skipped++;
}

// The name the sender gave, checked by the rules of a batch receive; the
// file opened under its partial name, or refused with a message.
void open_file(Receive& r, FileIn& f, const std::string& sent) {
    std::size_t slash = sent.find_last_of("/\\:");
    std::string base = slash == std::string::npos ? sent : sent.substr(slash + 1);
    if (base.size() > NAME_BYTES_MAX) base.resize(NAME_BYTES_MAX);
    printable_name(base.c_str(), f.shown, sizeof f.shown);
    if (!xm_name_creatable(base.c_str(), xm_name_is_clean(base.c_str()))) {
        refuse(r, f, "Refused `%s': not a name for a file here\n");
        return;
    }
    f.name = received_batch_name(base.c_str());
    if (f.name != base) out_printf("\n");  // the message of the new name ends its line
    if (f.name.empty()) {
        refuse(r, f, "Refused `%s': no free name\n");
        return;
    }
    printable_name(f.name.c_str(), f.shown, sizeof f.shown);
    FileStamp st;
    if (file_stamp(f.name.c_str(), st) && !r.options.overwrite) {
        refuse(r, f, "`%s' exists: skipped (set koverwrite on replaces)\n");
        return;
    }
    f.file = received_file_open(f.name.c_str());
    if (f.file == nullptr) {
        out_printf("Cannot create `%s'\n", f.shown);
        f.refused = true;
        r.counts->failed++;
        return;
    }
    out_printf("Receiving `%s'\n", f.shown);
}

bool flush(FileIn& f) {
    if (!f.pending.empty() && !file_write(f.file, f.pending.data(), f.pending.size()))
        f.write_failed = true;
    f.pending.clear();
    return !f.write_failed;
}

// The partial data goes, the file of the name stays as it was.
void drop_file(FileIn& f) {
    if (f.file == nullptr) return;
    file_close(f.file);
    f.file = nullptr;
    received_file_drop();
}

// Answers the attributes: "N" refuses a file that does not fit the disk.
std::string take_attributes(Receive& r, FileIn& f, const KPacket& p) {
    f.attrs = kermit_attributes_parse(std::string(p.data.begin(), p.data.end()));
    if (f.refused) {
        return "N";
    }
    std::int64_t free = disk_free(drive_current());
    if (f.attrs.has_length && free >= 0 && f.attrs.length > static_cast<std::uint64_t>(free)) {
        drop_file(f);
        refuse(r, f, "`%s' does not fit the disk: refused\n");
        return "N1";
    }
    if (f.attrs.has_length) {
        out_printf("`%s': %llu bytes\n", f.shown, static_cast<unsigned long long>(f.attrs.length));
        f.progress.start(f.shown, f.attrs.length);
    }
    return "";
}

// Data into the file; the answer's data ("X" when the file is refused).
// False when the disk refused it.
bool take_data(Receive& r, FileIn& f, const KPacket& p, std::string& answer) {
    if (f.refused || f.file == nullptr) {
        answer = "X";
        return true;
    }
    std::size_t had = f.pending.size();
    kermit_decode_data(r.link.agreed.in, p.data.data(), p.data.size(), f.pending);
    f.stored += f.pending.size() - had;
    if (f.pending.size() >= WRITE_PIECE && !flush(f)) return false;
    f.progress.start_once(f.shown, 0);
    f.progress.update(f.stored);
    return true;
}

// The end of a file: put in place, with its time, unless the sender
// discarded it, it came short, or the disk refused it.
void end_file(Receive& r, FileIn& f, const KPacket& p) {
    if (f.file == nullptr) return;
    bool discarded = !p.data.empty() && p.data[0] == 'D';
    bool written = flush(f);
    written = file_close(f.file) && written;
    f.file = nullptr;
    if (discarded) {
        received_file_drop();
        out_printf("\n`%s' discarded by the sender\n", f.shown);
        r.counts->failed++;
        return;
    }
    if (!written) {
        received_file_drop();
        out_printf("\nError writing file\n`%s' failed\n", f.shown);
        r.counts->failed++;
        return;
    }
    if (f.attrs.exact && f.stored != f.attrs.length) {
        received_file_drop();
        out_printf("\n`%s': %llu bytes arrived of %llu announced: not put in place\n", f.shown,
                   static_cast<unsigned long long>(f.stored),
                   static_cast<unsigned long long>(f.attrs.length));
        r.counts->failed++;
        return;
    }
    if (!received_file_keep()) {
        r.counts->failed++;
        return;
    }
    if (f.attrs.has_mtime) file_set_mtime(f.name.c_str(), f.attrs.mtime);
    f.progress.start_once(f.shown, 0);
    f.progress.finish();
    r.counts->received++;
}

// The Send-Init from the sender, answered with ours; the agreement is made.
bool wait_init(Receive& r) {
    nak(r, 0);  // a sender already waiting sends its Send-Init again at once
    for (int tries = 0;;) {
        KPacket p;
        KRead got = r.link.read(p, r.link.agreed.timeout);
        if (got == KRead::stopped) {
            kermit_give_up(r.link, 0, "Cancelled");
            return false;
        }
        if (got == KRead::lost) return false;
        if (got == KRead::packet && p.type == 'S') {
            KInit theirs = kermit_init_parse(p.data);
            bool seven = r.options.seven_bit || r.link.parity_seen();
            KInit mine = kermit_answer_init(kermit_own_init(seven), theirs);
            if (r.link.parity_seen()) r.link.strip = true;
            KPacket reply;
            reply.type = 'Y';
            reply.seq = p.seq;
            reply.data = kermit_init_encode(mine);
            KAgreed agreed = kermit_agree(mine, theirs);
            r.link.agreed.eol = agreed.eol;
            r.link.agreed.npad = agreed.npad;
            r.link.agreed.padc = agreed.padc;
            r.link.send(reply);  // checked by type 1, as every Send-Init answer
            r.init_ack = r.link.last_sent();
            r.link.agreed = agreed;
            r.expected = kermit_next_seq(p.seq);
            return true;
        }
        if (got == KRead::packet && p.type == 'E') {
            kermit_show_error(r.link, p);
            return false;
        }
        if (++tries > START_TRIES) {
            kermit_give_up(r.link, 0, "No answer from the sender");
            return false;
        }
        nak(r, 0);
    }
}

enum class Turn { again, ended, failed };

// One packet in order and the answer to it.
Turn take_packet(Receive& r, std::unique_ptr<FileIn>& f, const KPacket& p) {
    std::string answer;
    switch (p.type) {
        case 'F':
            f = std::make_unique<FileIn>();
            open_file(r, *f, kermit_decode_text(r.link.agreed.in, p.data));
            ack(r, p.seq, f->refused ? "" : f->name);
            return Turn::again;
        case 'A':
            if (f == nullptr) break;
            ack(r, p.seq, take_attributes(r, *f, p));
            return Turn::again;
        case 'D':
            if (f == nullptr) break;
            if (!take_data(r, *f, p, answer)) {
                drop_file(*f);
                r.counts->failed++;
                kermit_give_up(r.link, p.seq, "Error writing file");
                return Turn::failed;
            }
            ack(r, p.seq, answer);
            return Turn::again;
        case 'Z':
            if (f != nullptr) end_file(r, *f, p);
            f.reset();
            ack(r, p.seq);
            return Turn::again;
        case 'B':
            ack(r, p.seq);
            return Turn::ended;
        case 'E':
            kermit_show_error(r.link, p);
            return Turn::failed;
        default:
            break;
    }
    kermit_give_up(r.link, p.seq, "Unexpected packet");
    return Turn::failed;
}

// Packets that came ahead of the one expected, within the window.
void hold(Receive& r, const KPacket& p) {
    bool gap_new = r.ahead.empty();
    if (r.ahead.find(p.seq) == r.ahead.end()) r.ahead[p.seq] = p;
    ack(r, p.seq);
    if (gap_new) nak(r, r.expected);  // the one missing, asked for once
}

// The packet expected, then those held that follow it.
Turn take_in_order(Receive& r, std::unique_ptr<FileIn>& f, const KPacket& first) {
    Turn t = take_packet(r, f, first);
    r.expected = kermit_next_seq(r.expected);
    for (auto it = r.ahead.find(r.expected); t == Turn::again && it != r.ahead.end();
         it = r.ahead.find(r.expected)) {
        KPacket p = std::move(it->second);
        r.ahead.erase(it);
        t = take_packet(r, f, p);
        r.expected = kermit_next_seq(r.expected);
    }
    return t;
}

Turn receive_turn(Receive& r, std::unique_ptr<FileIn>& f, int& tries) {
    KPacket p;
    KRead got = r.link.read(p, r.link.agreed.timeout);
    if (got == KRead::stopped) {
        kermit_give_up(r.link, r.expected, "Cancelled");
        return Turn::failed;
    }
    if (got == KRead::lost) return Turn::failed;
    if (got == KRead::packet && p.type == 'E') {
        kermit_show_error(r.link, p);
        return Turn::failed;
    }
    int window = r.link.agreed.window;
    int ahead = (p.seq - r.expected + 64) & 63;
    if (got == KRead::packet && ahead == 0) {
        tries = 0;
        return take_in_order(r, f, p);
    }
    if (got == KRead::packet && ahead < window && p.type != 'S') {
        hold(r, p);
        return Turn::again;
    }
    if (++tries > KERMIT_RETRIES) {
        kermit_give_up(r.link, r.expected, "Too many retries");
        return Turn::failed;
    }
    // A packet already taken: the sender did not hear our answer.
    if (got == KRead::packet && p.type == 'S')
        r.link.write(r.init_ack);
    else if (got == KRead::packet && ahead >= 64 - std::max(window, 1))
        ack(r, p.seq);
    else
        nak(r, r.expected);
    return Turn::again;
}

}  // namespace

bool kermit_receive(const KReceiveOptions& options, KReceiveCounts& counts) {
    Receive r;
    r.options = options;
    r.counts = &counts;
    r.link.begin();
    r.link.strip = options.seven_bit;
    received_batch_begin();
    if (!wait_init(r)) return false;
    std::unique_ptr<FileIn> f;
    Turn t = Turn::again;
    for (int tries = 0; t == Turn::again;) t = receive_turn(r, f, tries);
    if (f != nullptr) {
        if (f->file != nullptr) {
            counts.failed++;
            out_printf("\n`%s' failed\n", f->shown);
        }
        drop_file(*f);
    }
    return t == Turn::ended && counts.failed == 0;
}

}  // namespace zek
