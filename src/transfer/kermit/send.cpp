// The Kermit sender. Data packets are as long as the receiver takes; with
// sliding windows agreed, as many go out as the window holds before the
// first acknowledgement is awaited, and a NAK or a timeout resends the
// oldest packet not yet acknowledged.
#include "transfer/kermit/send.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "console/output.h"
#include "core/settings.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/kermit/attributes.h"
#include "transfer/kermit/progress.h"
#include "transfer/kermit/session.h"

namespace zek {
namespace {

constexpr std::size_t READ_PIECE = 65536;  // file bytes read at a time

// One file on its way.
struct FileOut {
    HostFile* file = nullptr;
    FileStamp stamp;
    char shown[PRINTABLE_NAME_SIZE];
    std::vector<unsigned char> ahead;  // bytes read from the file, not yet in a packet
    std::size_t at = 0;                // first of them
    bool at_end = false;               // the file has been read to its end
    std::uint64_t done = 0;            // bytes put into packets
    KProgress progress;
};

enum class Step { go_on, skip_file, stop_batch, failed };

bool start(KSendState& s) {
    KLink& link = s.link;
    KInit mine = kermit_own_init(link.strip);
    KPacket p;
    p.type = 'S';
    p.seq = 0;
    p.data = kermit_init_encode(mine);
    KPacket reply;
    if (kermit_exchange(link, p, reply) != KExchange::acked) return false;
    KInit theirs = kermit_init_parse(reply.data);
    if (link.parity_seen()) {
        link.strip = true;
        mine.qbin = '&';
    }
    link.agreed = kermit_agree(mine, theirs);
    link.agreed.out.cautious = settings().k_cautious;
    s.seq = 1;
    return true;
}

Step send_packet(KSendState& s, unsigned char type, const std::vector<unsigned char>& data,
                 KPacket& reply) {
    KPacket p;
    p.type = type;
    p.seq = s.seq;
    p.data = data;
    if (kermit_exchange(s.link, p, reply) != KExchange::acked) return Step::failed;
    s.seq = kermit_next_seq(s.seq);
    return Step::go_on;
}

// What an acknowledgement of data says: 'X' no more of this file, 'Z' no
// more files.
Step judge_ack(const KPacket& reply) {
    if (reply.data.empty()) return Step::go_on;
    if (reply.data[0] == 'X') return Step::skip_file;
    if (reply.data[0] == 'Z') return Step::stop_batch;
    return Step::go_on;
}

// The data field room of a data packet.
std::size_t data_room(const KAgreed& a) {
    std::size_t chk = check_size(a.check);
    std::size_t room = a.long_packets
                           ? std::min(a.send_max, KERMIT_LONG_MAX) - chk
                           : std::min<std::size_t>(a.send_max, KERMIT_SHORT_MAX) - 2 - chk;
    return room > 5 ? room : 5;  // the longest unit: count, two prefixes, the byte
}

// The next data packet's field; empty at the end of the file. False when
// the file cannot be read.
bool next_field(const KAgreed& a, FileOut& f, std::vector<unsigned char>& field) {
    field.clear();
    std::size_t room = data_room(a);
    if (!f.at_end && f.ahead.size() - f.at < 2 * KERMIT_LONG_MAX) {
        f.ahead.erase(f.ahead.begin(), f.ahead.begin() + static_cast<long>(f.at));
        f.at = 0;
        std::size_t had = f.ahead.size();
        f.ahead.resize(had + READ_PIECE);
        long n = file_read(f.file, f.ahead.data() + had, READ_PIECE);
        if (n < 0) return false;
        f.ahead.resize(had + static_cast<std::size_t>(n));
        f.at_end = n == 0;
    }
    std::size_t taken =
        kermit_encode_data(a.out, f.ahead.data() + f.at, f.ahead.size() - f.at, room, field);
    f.at += taken;
    f.done += taken;
    return true;
}

// The data with stop-and-wait: each packet acknowledged before the next.
Step send_data_one_by_one(KSendState& s, FileOut& f) {
    std::vector<unsigned char> field;
    for (;;) {
        if (!next_field(s.link.agreed, f, field)) {
            kermit_give_up(s.link, s.seq, "Error reading file");
            return Step::failed;
        }
        if (field.empty()) return Step::go_on;
        KPacket reply;
        Step st = send_packet(s, 'D', field, reply);
        if (st != Step::go_on) return st;
        st = judge_ack(reply);
        if (st != Step::go_on) return st;
        f.progress.update(f.done);
    }
}

// One packet in the window: sent, acknowledged or not.
struct Slot {
    KPacket packet;
    bool acked = false;
    int tries = 1;
};

// Resends the oldest packet not yet acknowledged; false after too many tries.
bool resend_oldest(KSendState& s, std::deque<Slot>& window) {
    for (Slot& slot : window) {
        if (slot.acked) continue;
        if (++slot.tries > KERMIT_RETRIES) {
            kermit_give_up_sending(s.link, slot.packet.seq, s.seq, "Too many retries");
            return false;
        }
        s.link.send(slot.packet);
        return true;
    }
    return true;
}

// A NAK of `seq`: that packet again, when it is in the window.
bool resend_seq(KSendState& s, std::deque<Slot>& window, int seq) {
    for (Slot& slot : window) {
        if (slot.packet.seq != seq) continue;
        if (++slot.tries > KERMIT_RETRIES) {
            kermit_give_up_sending(s.link, seq, s.seq, "Too many retries");
            return false;
        }
        s.link.send(slot.packet);
        return true;
    }
    return resend_oldest(s, window);
}

// The data with a sliding window: packets go out while the window has room;
// acknowledgements free its oldest slots.
Step send_data_windowed(KSendState& s, FileOut& f) {
    KLink& link = s.link;
    std::deque<Slot> window;
    std::vector<unsigned char> field;
    bool read_all = false;
    for (;;) {
        while (!read_all && static_cast<int>(window.size()) < link.agreed.window) {
            if (!next_field(link.agreed, f, field)) {
                kermit_give_up(link, s.seq, "Error reading file");
                return Step::failed;
            }
            if (field.empty()) {
                read_all = true;
                break;
            }
            Slot slot;
            slot.packet.type = 'D';
            slot.packet.seq = s.seq;
            slot.packet.data = field;
            s.seq = kermit_next_seq(s.seq);
            link.send(slot.packet);
            window.push_back(std::move(slot));
        }
        if (window.empty()) return Step::go_on;
        KPacket reply;
        KRead r = link.read(reply, link.agreed.timeout);
        if (r == KRead::stopped) {
            kermit_give_up_sending(link, window.front().packet.seq, s.seq, "Cancelled");
            return Step::failed;
        }
        if (r == KRead::lost) return Step::failed;
        if (r != KRead::packet) {
            if (!resend_oldest(s, window)) return Step::failed;
            continue;
        }
        if (reply.type == 'E') {
            kermit_show_error(link, reply);
            return Step::failed;
        }
        if (reply.type == 'N') {
            if (!resend_seq(s, window, reply.seq)) return Step::failed;
            continue;
        }
        if (reply.type != 'Y') continue;
        for (Slot& slot : window)
            if (slot.packet.seq == reply.seq) slot.acked = true;
        Step st = judge_ack(reply);
        if (st != Step::go_on) return st;
        while (!window.empty() && window.front().acked) window.pop_front();
        f.progress.update(f.done);
    }
}

// The end of the file; `discard` tells the receiver to drop what it has.
Step send_eof(KSendState& s, bool discard) {
    std::vector<unsigned char> data;
    if (discard) data.push_back('D');
    KPacket reply;
    return send_packet(s, 'Z', data, reply);
}

// The name and attributes; skip_file when the receiver refused the file.
Step announce(KSendState& s, const char* path, FileOut& f) {
    KLink& link = s.link;
    std::size_t room = std::min<std::size_t>(link.agreed.send_max, KERMIT_SHORT_MAX) - 5;
    KPacket reply;
    Step st =
        send_packet(s, 'F', kermit_encode_text(link.agreed.out, path_base_name(path), room), reply);
    if (st != Step::go_on || !link.agreed.attributes) return st;
    // Attributes go as they are: they are printable, and no prefix applies.
    std::string attrs = kermit_attributes_encode(f.stamp.size, f.stamp.mtime);
    st = send_packet(s, 'A', std::vector<unsigned char>(attrs.begin(), attrs.end()), reply);
    if (st != Step::go_on) return st;
    if (!reply.data.empty() && reply.data[0] == 'N') return Step::skip_file;
    return Step::go_on;
}

KFileResult run_file(KSendState& s, const char* path, FileOut& f) {
    Step st = announce(s, path, f);
    if (st == Step::go_on) {
        f.progress.start(f.shown, f.stamp.size);
        st = s.link.agreed.window > 1 ? send_data_windowed(s, f) : send_data_one_by_one(s, f);
    }
    if (st == Step::failed) {
        s.failed = true;
        out_printf("\n`%s' failed\n", f.shown);
        return KFileResult::failed;
    }
    bool discard = st != Step::go_on;
    if (send_eof(s, discard) == Step::failed) {
        s.failed = true;
        out_printf("\n`%s' failed\n", f.shown);
        return KFileResult::failed;
    }
    if (st == Step::stop_batch) s.batch_stopped = true;
    if (discard) {
        out_printf("\r`%s' skipped by the receiver\n", f.shown);
        return KFileResult::skipped;
    }
    f.progress.finish();
    return KFileResult::sent;
}

}  // namespace

void kermit_send_begin(KSendState& s) {
    s.link.begin();
    s.link.strip = line_data_bits() < 8;  // the Send-Init asks for eighth-bit prefixing
}

KFileResult kermit_send_file(KSendState& s, const char* path) {
    if (s.failed) return KFileResult::failed;
    if (s.batch_stopped) return KFileResult::skipped;
    FileOut f;
    printable_name(path_base_name(path), f.shown, sizeof f.shown);
    f.file = file_open_read(path);
    if (f.file == nullptr || !file_stamp(path, f.stamp)) {
        file_close(f.file);
        char shown[PRINTABLE_NAME_SIZE];
        out_printf("Can't open `%s'\n", printable_name(path, shown, sizeof shown));
        return KFileResult::cannot_open;
    }
    if (!s.started && !(s.started = start(s))) {
        s.failed = true;
        file_close(f.file);
        return KFileResult::failed;
    }
    out_printf("Sending `%s', %llu bytes\n", f.shown,
               static_cast<unsigned long long>(f.stamp.size));
    KFileResult r = run_file(s, path, f);
    file_close(f.file);
    return r;
}

bool kermit_send_end(KSendState& s) {
    if (s.failed) return false;
    if (!s.started && !(s.started = start(s))) return false;
    KPacket reply;
    return send_packet(s, 'B', {}, reply) == Step::go_on;
}

}  // namespace zek
