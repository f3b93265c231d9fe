// Packet framing and block checks as the Kermit protocol describes them.
#include "transfer/kermit/packet.h"

#include "transfer/crc.h"

namespace zek {
namespace {

// Builds Kermit frames, finds them in a stream of bytes and checks them. KFrameReader uses only
// the length fields to decide where a frame ends; kermit_decode_frame then verifies the finished
// frame and fills a KPacket. Encoder and decoder share kermit_block_check, and both leave MARK out
// of it, so what they cover must stay the same on both sides. This constant counts the characters
// ahead of the data in a long packet, without MARK.
constexpr std::size_t LONG_HEADER = 6;  // LEN SEQ TYPE LENX1 LENX2 HCHECK

unsigned sum_of(const unsigned char* bytes, std::size_t size) {
    unsigned s = 0;
    for (std::size_t i = 0; i < size; ++i) s += bytes[i];
    return s;
}

// The 6-bit check: the sum with its two high bits folded in.
unsigned char fold6(unsigned s) {
    // A sum of 453 has 3 in bits 6 and 7; 453 + 3 = 456, whose low six bits are 8, sent as '('.
    return kermit_tochar(static_cast<int>((s + ((s & 0xC0) >> 6)) & 0x3F));
}

bool printable(unsigned char c) {
    return c >= 32 && c <= 126;
}

}  // namespace

// `out` needs space for three characters, the longest check. Every value is cut to six bits or
// fewer before kermit_tochar, so the check is always printable and cannot look like a MARK.
std::size_t kermit_block_check(const unsigned char* bytes, std::size_t size, KCheck check,
                               unsigned char* out) {
    switch (check) {
        case KCheck::one:
            out[0] = fold6(sum_of(bytes, size));
            return 1;
        case KCheck::two: {
            unsigned s = sum_of(bytes, size) & 0xFFF;
            out[0] = kermit_tochar(static_cast<int>(s >> 6));
            out[1] = kermit_tochar(static_cast<int>(s & 0x3F));
            return 2;
        }
        case KCheck::three: {
            unsigned crc = crc16_kermit(bytes, size);
            // Sixteen bits go out as 4, 6 and 6, highest first.
            out[0] = kermit_tochar(static_cast<int>((crc >> 12) & 0x0F));
            out[1] = kermit_tochar(static_cast<int>((crc >> 6) & 0x3F));
            out[2] = kermit_tochar(static_cast<int>(crc & 0x3F));
            return 3;
        }
    }
    return 0;
}

void kermit_encode_packet(const KPacket& p, KCheck check, int npad, unsigned char padc,
                          unsigned char eol, std::vector<unsigned char>& out) {
    out.clear();
    out.insert(out.end(), static_cast<std::size_t>(npad > 0 ? npad : 0), padc);
    out.push_back(KERMIT_MARK);
    // Remembers where LEN stands, so that padding and MARK stay out of both checks.
    std::size_t first = out.size();
    std::size_t body = p.data.size() + check_size(check);
    // LEN also counts SEQ and TYPE. With a one-character check, 91 data characters give LEN 94 and
    // still fit; 92 take the long form.
    if (body + 2 <= KERMIT_SHORT_MAX) {
        out.push_back(kermit_tochar(static_cast<int>(body + 2)));
        out.push_back(kermit_tochar(p.seq & 63));
        out.push_back(p.type);
    } else {
        out.push_back(kermit_tochar(0));
        out.push_back(kermit_tochar(p.seq & 63));
        out.push_back(p.type);
        out.push_back(kermit_tochar(static_cast<int>(body / 95)));
        out.push_back(kermit_tochar(static_cast<int>(body % 95)));
        // Must be computed before the data is appended, from the five characters LEN to LENX2.
        out.push_back(fold6(sum_of(out.data() + first, 5)));
    }
    out.insert(out.end(), p.data.begin(), p.data.end());
    unsigned char c[3];
    // The sum runs over the header too, including the header check of a long packet.
    std::size_t n = kermit_block_check(out.data() + first, out.size() - first, check, c);
    out.insert(out.end(), c, c + n);
    out.push_back(eol);
}

// The strip setting and the parity mark survive, as they describe the line and not one frame.
void KFrameReader::reset() {
    in_frame_ = false;
    need_ = 0;
    frame_.clear();
}

bool KFrameReader::feed(unsigned char byte) {
    unsigned char c = strip_ ? byte & 0x7F : byte;
    if ((byte & 0x7F) == KERMIT_MARK && (c == KERMIT_MARK || (byte & 0x80))) {
        // A MARK always starts a frame; with its eighth bit set it comes
        // from a far end that sends parity, and its frame is read without it.
        marked_high_ = (byte & 0x80) != 0;
        in_frame_ = true;
        need_ = 0;
        frame_.clear();
        return false;
    }
    if (!in_frame_) return false;
    if (marked_high_) c &= 0x7F;
    frame_.push_back(c);
    if (frame_.size() == 1) {
        int len = kermit_unchar(c);
        // need_ stays 0, which makes the later test wait for the full six-character header.
        if (len == 0) return false;  // long: the header says more
        // Three is the least possible: SEQ, TYPE and a one-character check.
        if (len < 3 || len > KERMIT_SHORT_MAX) {
            reset();
            return false;
        }
        // LEN does not count itself, hence the extra one: LEN 94 means 95 characters.
        need_ = 1 + static_cast<std::size_t>(len);
        return false;
    }
    if (need_ == 0 && frame_.size() == LONG_HEADER) {
        int x1 = kermit_unchar(frame_[3]), x2 = kermit_unchar(frame_[4]);
        // LENX1 may be DEL: some senders fill their longest packets to 9025.
        if (frame_[3] < 32 || frame_[3] > 127 || !printable(frame_[4])) {
            reset();
            return false;
        }
        need_ = LONG_HEADER + static_cast<std::size_t>(x1 * 95 + x2);
        if (need_ > KERMIT_FRAME_MAX) {
            reset();
            return false;
        }
    }
    if (need_ != 0 && frame_.size() >= need_) {
        // frame_ is left filled for the caller to read; the next MARK or reset() clears it.
        in_frame_ = false;
        need_ = 0;
        return true;
    }
    return false;
}

KDecode kermit_decode_frame(const std::vector<unsigned char>& f, KCheck check, KPacket& p) {
    std::size_t chk = check_size(check);
    if (f.size() < 3) return KDecode::bad_length;
    int len = kermit_unchar(f[0]);
    std::size_t data_at = 3, end = 0;
    if (len == 0) {
        if (f.size() < LONG_HEADER) return KDecode::bad_length;
        // The header check is compared before the extended length is used.
        if (fold6(sum_of(f.data(), 5)) != f[5]) return KDecode::bad_header;
        std::size_t body = static_cast<std::size_t>(kermit_unchar(f[3]) * 95 + kermit_unchar(f[4]));
        if (body < chk || LONG_HEADER + body != f.size()) return KDecode::bad_length;
        data_at = LONG_HEADER;
        end = f.size() - chk;
    } else {
        // LEN must cover SEQ, TYPE and the check, and match the frame's size. This also keeps
        // `end` from falling below data_at.
        if (len < 2 + static_cast<int>(chk) || static_cast<std::size_t>(len) + 1 != f.size())
            return KDecode::bad_length;
        end = f.size() - chk;
    }
    unsigned char c[3];
    kermit_block_check(f.data(), end, check, c);
    for (std::size_t i = 0; i < chk; ++i)
        if (f[end + i] != c[i]) return KDecode::bad_check;
    int seq = kermit_unchar(f[1]);
    if (seq < 0 || seq > 63) return KDecode::bad_length;
    // `p` is written only after all tests have passed, so KLink::read can try a failed frame again
    // with another check.
    p.seq = seq;
    p.type = f[2];
    p.data.assign(f.begin() + static_cast<long>(data_at), f.begin() + static_cast<long>(end));
    return KDecode::ok;
}

}  // namespace zek
