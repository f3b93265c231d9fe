// Send-Init fields by position, as the protocol numbers them; CAPAS may run
// over several bytes, and WINDO, MAXLX1 and MAXLX2 follow the last of them.
#include "transfer/kermit/init.h"

#include <algorithm>

namespace zek {
namespace {

// Turns one side's Send-Init settings into a data field and back, and settles what two sides have
// in common. A receiver parses the sender's field, fits its own settings to it with
// kermit_answer_init, then gives both to kermit_agree, whose result steers the link. The
// enumerators are indexes into the field as the parser reads it, and the encoder pushes its
// characters in the same order, so the two must change together. Nothing is kept between calls.
enum Field { MAXL, TIME, NPAD, PADC, EOL, QCTL, QBIN, CHKT, REPT, CAPAS };

constexpr int SHORT_DEFAULT = 80;
constexpr int LONG_DEFAULT = 500;

// The field at `i` as a number, or `fallback` when missing or blank.
int number_at(const std::vector<unsigned char>& d, std::size_t i, int fallback) {
    // A blank is also how kermit_tochar writes 0, so a 0 that was sent reads as the fallback too.
    if (i >= d.size() || d[i] == ' ') return fallback;
    int v = kermit_unchar(d[i]);
    return v < 0 ? fallback : v;
}

bool present(const std::vector<unsigned char>& d, std::size_t i) {
    return i < d.size() && d[i] != ' ';
}

// The eighth-bit prefix both come to, or 0: a side that asks for a prefix
// gets it when the other is willing ('Y') or asks for the same one.
unsigned char agree_qbin(unsigned char a, unsigned char b) {
    // '&' against 'Y' gives '&', but '&' against '%' gives 0, as does 'Y' on both sides. The
    // letters 'Y' and 'N' lie outside the prefix ranges, so neither can pass for a prefix.
    if (kermit_prefix_valid(a) && (b == 'Y' || b == a)) return a;
    if (kermit_prefix_valid(b) && a == 'Y') return b;
    return 0;
}

}  // namespace

std::vector<unsigned char> kermit_init_encode(const KInit& k) {
    std::vector<unsigned char> d;
    d.push_back(kermit_tochar(std::clamp(k.maxl, 10, KERMIT_SHORT_MAX)));
    d.push_back(kermit_tochar(std::clamp(k.time, 0, 94)));
    d.push_back(kermit_tochar(std::clamp(k.npad, 0, 94)));
    // PADC travels with bit 6 flipped, which makes a control character printable: 0 goes out as
    // '@'. The parser undoes it with the same XOR.
    d.push_back(k.padc ^ 0x40);
    d.push_back(kermit_tochar(k.eol & 0x1F));
    d.push_back(k.qctl);
    d.push_back(k.qbin);
    d.push_back(static_cast<unsigned char>('0' + k.chkt));
    d.push_back(k.rept);
    int capas = (k.long_packets ? CAPAS_LONG : 0) | (k.windows ? CAPAS_WINDOWS : 0) |
                (k.attributes ? CAPAS_ATTRIBUTES : 0);
    // CAPAS_MORE is not set here, so WINDO must come directly after this one byte.
    d.push_back(kermit_tochar(capas));
    d.push_back(kermit_tochar(std::clamp(k.window, 1, KERMIT_WINDOW_MAX)));
    int maxlx = std::clamp(k.maxlx, 10, static_cast<int>(KERMIT_LONG_MAX));
    // The length is split in base 95: 500 goes out as 5 and 25, since 5 * 95 + 25 = 500.
    d.push_back(kermit_tochar(maxlx / 95));
    d.push_back(kermit_tochar(maxlx % 95));
    return d;
}

KInit kermit_init_parse(const std::vector<unsigned char>& d) {
    KInit k;
    k.maxl = number_at(d, MAXL, SHORT_DEFAULT);
    if (k.maxl < 10 || k.maxl > KERMIT_SHORT_MAX) k.maxl = SHORT_DEFAULT;
    k.time = std::clamp(number_at(d, TIME, 5), 0, 94);
    k.npad = std::clamp(number_at(d, NPAD, 0), 0, 94);
    if (present(d, PADC)) k.padc = d[PADC] ^ 0x40;
    if (present(d, EOL)) {
        int eol = kermit_unchar(d[EOL]);
        k.eol = eol >= 1 && eol < 32 ? static_cast<unsigned char>(eol) : '\r';
    }
    if (present(d, QCTL) && kermit_prefix_valid(d[QCTL])) k.qctl = d[QCTL];
    // Taken as it came, be it a letter or a prefix; agree_qbin and kermit_answer_init test it
    // before use.
    if (present(d, QBIN)) k.qbin = d[QBIN];
    if (present(d, CHKT) && d[CHKT] >= '1' && d[CHKT] <= '3') k.chkt = d[CHKT] - '0';
    if (present(d, REPT) && kermit_prefix_valid(d[REPT])) k.rept = d[REPT];
    std::size_t i = CAPAS;
    int first = number_at(d, i, 0);
    while (i < d.size() && (number_at(d, i, 0) & CAPAS_MORE)) ++i;
    // The loop stops on the first CAPAS byte without the MORE bit, so a longer capability list
    // only shifts WINDO and the two length fields.
    std::size_t after = i + 1;  // the field after the last CAPAS byte
    k.long_packets = (first & CAPAS_LONG) != 0;
    k.windows = (first & CAPAS_WINDOWS) != 0;
    k.attributes = (first & CAPAS_ATTRIBUTES) != 0;
    k.window = std::clamp(number_at(d, after, 1), 1, KERMIT_WINDOW_MAX);
    // With both characters blank or missing, maxlx keeps the default from KInit.
    if (present(d, after + 1) || present(d, after + 2)) {
        int maxlx = number_at(d, after + 1, 0) * 95 + number_at(d, after + 2, 0);
        k.maxlx = maxlx < 10 ? LONG_DEFAULT : std::min(maxlx, static_cast<int>(KERMIT_LONG_MAX));
    }
    return k;
}

KAgreed kermit_agree(const KInit& mine, const KInit& theirs) {
    KAgreed a;
    // Differing requests fall back to the one-character check.
    a.check = mine.chkt == theirs.chkt ? static_cast<KCheck>(mine.chkt) : KCheck::one;
    unsigned char qbin = agree_qbin(mine.qbin, theirs.qbin);
    unsigned char rept = mine.rept == theirs.rept && kermit_prefix_valid(mine.rept) ? mine.rept : 0;
    // The repeat prefix is tested first, so when it equals the eighth-bit prefix it is the repeat
    // prefix that gives way.
    if (rept != 0 && (rept == qbin || rept == mine.qctl || rept == theirs.qctl)) rept = 0;
    if (qbin != 0 && (qbin == mine.qctl || qbin == theirs.qctl)) qbin = 0;
    // Each direction is quoted with the control prefix of the side that encodes it; the other two
    // prefixes are common to both.
    a.out = KQuoting{mine.qctl, qbin, rept};
    a.in = KQuoting{theirs.qctl, qbin, rept};
    a.long_packets = mine.long_packets && theirs.long_packets;
    a.send_max = static_cast<std::size_t>(theirs.maxl);
    if (a.long_packets) a.send_max = static_cast<std::size_t>(std::min(theirs.maxlx, mine.maxlx));
    a.window = mine.windows && theirs.windows ? std::min(mine.window, theirs.window) : 1;
    a.attributes = mine.attributes && theirs.attributes;
    a.timeout = theirs.time > 0 ? theirs.time : 5;
    a.npad = theirs.npad;
    a.padc = theirs.padc;
    a.eol = theirs.eol;
    return a;
}

// Copying the sender's check makes the types equal when this reply goes through kermit_agree. A
// sender asking for '&' is answered 'Y', which agree_qbin then settles as '&'.
KInit kermit_answer_init(const KInit& mine, const KInit& theirs) {
    KInit k = mine;
    k.chkt = theirs.chkt;
    if (kermit_prefix_valid(theirs.qbin))
        k.qbin = 'Y';
    else if (theirs.qbin == 'Y' && kermit_prefix_valid(mine.qbin))
        k.qbin = mine.qbin;
    else
        k.qbin = 'N';
    if (theirs.rept != mine.rept) k.rept = ' ';
    return k;
}

}  // namespace zek
