// Prefixing and repeat counts of the Kermit data field.
#include "transfer/kermit/encoding.h"

#include "transfer/kermit/packet.h"

namespace zek {
namespace {

constexpr std::size_t REPEAT_MAX = 94;  // the largest count tochar can carry
constexpr std::size_t REPEAT_MIN = 3;   // shorter runs cost more as counts

bool is_control(unsigned char low7) {
    return low7 < 32 || low7 == 127;
}

// The controls that stay prefixed when the rest go as they are: NUL, the
// packet mark, CR, XON and XOFF, DEL, and the same with the eighth bit
// (0xFF among them, telnet's IAC). Every Kermit receiver takes a control
// character that arrives unprefixed.
bool needs_prefix(unsigned char c) {
    unsigned char low = c & 0x7F;
    return low == 0 || low == 1 || low == '\r' || low == 0x11 || low == 0x13 || low == 127;
}

// One byte as the field carries it: at most three characters.
std::size_t encode_one(const KQuoting& q, unsigned char c, unsigned char* out) {
    std::size_t n = 0;
    if (q.qbin != 0 && (c & 0x80)) {
        out[n++] = q.qbin;
        c &= 0x7F;
    }
    unsigned char low = c & 0x7F;
    if (is_control(low) && (!q.cautious || needs_prefix(c))) {
        out[n++] = q.qctl;
        c ^= 0x40;
    } else if (low == q.qctl || (q.qbin != 0 && low == q.qbin) || (q.rept != 0 && low == q.rept)) {
        out[n++] = q.qctl;
    }
    out[n++] = c;
    return n;
}

}  // namespace

bool kermit_prefix_valid(unsigned char c) {
    return (c >= 33 && c <= 62) || (c >= 96 && c <= 126);
}

std::size_t kermit_encode_data(const KQuoting& q, const unsigned char* data, std::size_t size,
                               std::size_t room, std::vector<unsigned char>& out) {
    std::size_t used = 0, i = 0;
    unsigned char one[3];
    while (i < size) {
        std::size_t run = 1;
        if (q.rept != 0)
            while (i + run < size && run < REPEAT_MAX && data[i + run] == data[i]) ++run;
        std::size_t n = encode_one(q, data[i], one);
        bool counted = run >= REPEAT_MIN || (run == 2 && n > 1);
        std::size_t cost = counted ? n + 2 : n;
        if (used + cost > room) break;
        if (counted) {
            out.push_back(q.rept);
            out.push_back(kermit_tochar(static_cast<int>(run)));
        } else {
            run = 1;
        }
        out.insert(out.end(), one, one + n);
        used += cost;
        i += run;
    }
    return i;
}

bool kermit_decode_data(const KQuoting& q, const unsigned char* f, std::size_t size,
                        std::vector<unsigned char>& out) {
    std::size_t i = 0;
    while (i < size) {
        int count = 1;
        unsigned char c = f[i++];
        if (q.rept != 0 && c == q.rept) {
            if (i >= size) return false;
            count = kermit_unchar(f[i++]);
            if (count < 0) count = 0;
            if (i >= size) return false;
            c = f[i++];
        }
        unsigned char high = 0;
        if (q.qbin != 0 && c == q.qbin) {
            if (i >= size) return false;
            high = 0x80;
            c = f[i++];
        }
        if (c == q.qctl) {
            if (i >= size) return false;
            c = f[i++];
            unsigned char low = c & 0x7F;
            if ((low >= 0x40 && low <= 0x5F) || low == 0x3F) c ^= 0x40;
        }
        c |= high;
        out.insert(out.end(), static_cast<std::size_t>(count), c);
    }
    return true;
}

std::vector<unsigned char> kermit_encode_text(const KQuoting& q, const std::string& text,
                                              std::size_t room) {
    std::vector<unsigned char> out;
    kermit_encode_data(q, reinterpret_cast<const unsigned char*>(text.data()), text.size(), room,
                       out);
    return out;
}

std::string kermit_decode_text(const KQuoting& q, const std::vector<unsigned char>& field) {
    std::vector<unsigned char> bytes;
    kermit_decode_data(q, field.data(), field.size(), bytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zek
