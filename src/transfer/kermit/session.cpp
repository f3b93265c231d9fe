// The packet exchange both directions use, with the retries and the
// messages of a transfer that ends early.
#include "transfer/kermit/session.h"

#include "console/output.h"
#include "files/printable.h"

namespace zek {

KInit kermit_own_init(bool seven_bit) {
    KInit k;
    k.maxl = KERMIT_SHORT_MAX;
    k.time = 5;
    // 'Y' only offers prefixing, where '&' asks for it; the sender's start() changes its own copy
    // to '&' when parity is seen during the exchange.
    k.qbin = seven_bit ? '&' : 'Y';
    k.chkt = 3;
    k.rept = '~';
    k.long_packets = true;
    k.windows = true;
    k.attributes = true;
    k.window = KERMIT_WINDOW_MAX;
    k.maxlx = static_cast<int>(KERMIT_LONG_MAX);
    return k;
}

void kermit_show_error(const KLink& link, const KPacket& p) {
    std::string text = kermit_decode_text(link.agreed.in, p.data);
    char shown[PRINTABLE_NAME_SIZE];
    out_printf("\nThe far end's Kermit stopped: %s\n",
               printable_name(text.c_str(), shown, sizeof shown));
}

void kermit_give_up(KLink& link, int seq, const char* message) {
    out_printf("\n%s\n", message);
    link.send_error(seq, message);
    link.discard_until_quiet();
}

// In a window, `seq` is the oldest packet not acknowledged and `later` the next unused number.
void kermit_give_up_sending(KLink& link, int seq, int later, const char* message) {
    out_printf("\n%s\n", message);
    link.send_error(later, message);
    link.send_error(seq, message);
    link.discard_until_quiet();
}

// A NAK of this very packet, a read without a packet or an unexpected type falls through to the
// retry count below.
KExchange kermit_exchange(KLink& link, const KPacket& p, KPacket& reply) {
    link.send(p);
    // Never reset within one exchange: past the limit, each further stale acknowledgement costs a
    // try and a resend, so a stream of them cannot hold the loop forever.
    int stale = 0;  // acknowledgements of earlier packets seen meanwhile
    for (int tries = 1;;) {
        KRead r = link.read(reply, link.agreed.timeout);
        if (r == KRead::packet) {
            if (reply.type == 'Y' && reply.seq == p.seq) return KExchange::acked;
            // The receiver asks for the next packet only once it has this one: with p.seq 63, a
            // NAK of 0 is success. Its data is cleared so that callers don't read it as an
            // acknowledgement's answer, such as 'X'.
            if (reply.type == 'N' && reply.seq == kermit_next_seq(p.seq)) {
                reply.data.clear();
                return KExchange::acked;
            }
            if (reply.type == 'E') {
                kermit_show_error(link, reply);
                return KExchange::failed;
            }
            // An acknowledgement of an earlier packet is late news: wait on.
            if (reply.type == 'Y' && ++stale < 4 * KERMIT_RETRIES) continue;
        } else if (r == KRead::stopped) {
            kermit_give_up_sending(link, p.seq, kermit_next_seq(p.seq), "Cancelled");
            return KExchange::failed;
        } else if (r == KRead::lost) {
            return KExchange::failed;
        }
        // `tries` counts the first send too, so KERMIT_RETRIES is the total number of sends.
        if (++tries > KERMIT_RETRIES) {
            kermit_give_up_sending(link, p.seq, kermit_next_seq(p.seq), "Too many retries");
            return KExchange::failed;
        }
        link.resend();
    }
}

}  // namespace zek
