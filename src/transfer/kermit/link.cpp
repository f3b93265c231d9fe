// The line under a Kermit transfer. Reads take what the driver's queue
// holds in one piece; a wait sleeps until a byte, a key or the timeout.
#include "transfer/kermit/link.h"

#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/settings.h"
#include "serial/driver.h"

namespace zek {

// Moves Kermit packets over the modem line for the sender and receiver. Outgoing packets are
// encoded into one buffer that stays for a resend; incoming bytes are taken from the driver in
// blocks, fed singly to the frame reader and decoded with the check in `agreed`. begin() must run
// before a transfer, since it starts the carrier watch and clears the agreement and leftover
// input.
bool kermit_stop_key() {
    return keyboard().interactive() && kbd_poll() == settings().stop_key;
}

void KLink::begin() {
    carrier_ = carrier_watch_begin();
    agreed = KAgreed{};
    reader_.reset();
    in_at_ = in_used_ = 0;
}

// The bytes in out_ are fixed here, so a later resend repeats them even if `agreed` has changed
// since.
void KLink::send(const KPacket& p) {
    kermit_encode_packet(p, agreed.check, agreed.npad, agreed.padc, agreed.eol, out_);
    mdm_write(out_.data(), out_.size());
}

void KLink::send_text(unsigned char type, int seq, const std::string& text) {
    KPacket p;
    p.type = type;
    p.seq = seq;
    // Leaves space for the packet's other fields: a send_max of 80 gives 72 characters of text.
    // The cap of 89 keeps the packet in the short form even with a three-character check, as 89 +
    // 3 + 2 = 94.
    std::size_t room = agreed.send_max > 10 ? agreed.send_max - 8 : 2;
    if (room > KERMIT_SHORT_MAX - 5) room = KERMIT_SHORT_MAX - 5;
    p.data = kermit_encode_text(agreed.out, text, room);
    send(p);
}

void KLink::send_error(int seq, const std::string& message) {
    send_text('E', seq, message);
}

void KLink::resend() {
    if (!out_.empty()) mdm_write(out_.data(), out_.size());
}

void KLink::discard_until_quiet() {
    Micros end = clock().now() + scaled_duration(TRANSFER_TICK_US, 30);
    reader_.reset();
    for (;;) {
        in_at_ = 0;
        while ((in_used_ = mdm_take(in_, sizeof in_)) > 0)
            for (std::size_t i = 0; i < in_used_; ++i)
                if (reader_.feed(in_[i])) resend();
        in_used_ = 0;
        // The quiet limit starts anew after each batch of input, while `end` stays put, so a far
        // end that keeps sending cannot hold the loop open.
        Micros quiet = clock().now() + scaled_duration(TRANSFER_TICK_US, 5);
        Micros wake = quiet < end ? quiet : end;
        if (!mdm_wait(wake, false) || clock().now() >= end) return;
    }
}

void KLink::write(const std::vector<unsigned char>& bytes) {
    if (!bytes.empty()) mdm_write(bytes.data(), bytes.size());
}

bool KLink::next_byte(unsigned char& c, long long deadline, KRead& why) {
    // The driver is asked only once the local block is used up; bytes left over from one read()
    // serve the next.
    if (in_at_ == in_used_) {
        in_at_ = 0;
        in_used_ = mdm_take(in_, sizeof in_);
        bool keys = keyboard().interactive();
        while (in_used_ == 0) {
            if (carrier_.lost) {
                why = KRead::lost;
                return false;
            }
            Micros wake = deadline;
            if (mdm_wait(wake, keys)) {
                in_used_ = mdm_take(in_, sizeof in_);
                continue;
            }
            // Keys are looked at only when the wait ended without input.
            if (keys && kbd_poll() == settings().stop_key) {
                why = KRead::stopped;
                return false;
            }
            if (carrier_gone(carrier_, wake)) {
                out_printf("\nCarrier lost\n");
                why = KRead::lost;
                return false;
            }
            if (clock().now() >= deadline) {
                why = KRead::timeout;
                return false;
            }
        }
    }
    c = in_[in_at_++];
    return true;
}

KRead KLink::read(KPacket& p, int seconds) {
    // Checked here as well because next_byte does not look at the keyboard while bytes are at
    // hand.
    if (kermit_stop_key()) return KRead::stopped;
    // One deadline covers the whole packet; arriving bytes do not extend it.
    Micros deadline = clock().now() + scaled_duration(TRANSFER_TICK_US, 10L * seconds);
    reader_.set_strip(strip);
    for (;;) {
        unsigned char c = 0;
        KRead why = KRead::timeout;
        if (!next_byte(c, deadline, why)) {
            // A half-gathered frame is dropped, so the next read starts at a fresh MARK.
            reader_.reset();
            return why;
        }
        if (!reader_.feed(c)) continue;
        // Noted before decoding, so a damaged frame also tells whether its MARK carried parity.
        parity_ = reader_.marked_high();
        KDecode d = kermit_decode_frame(reader_.frame(), agreed.check, p);
        // A Send-Init (and the answer to one) is always checked by type 1;
        // a repeated one may come after the agreement chose another.
        if (d != KDecode::ok && agreed.check != KCheck::one && reader_.frame().size() > 2 &&
            reader_.frame()[2] == 'S')
            d = kermit_decode_frame(reader_.frame(), KCheck::one, p);
        return d == KDecode::ok ? KRead::packet : KRead::bad;
    }
}

}  // namespace zek
