// Kermit packets on the wire: MARK, LEN, SEQ, TYPE, DATA, CHECK, with the
// long form (LEN blank, LENX1, LENX2 and a header check) for data fields
// beyond 91 characters, and the three block checks. The DATA field is kept
// as it stands on the wire; encoding.h turns it into file bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zek {

constexpr unsigned char KERMIT_MARK = 0x01;    // SOH begins every packet
constexpr int KERMIT_SHORT_MAX = 94;           // the largest LEN of a normal packet
constexpr std::size_t KERMIT_LONG_MAX = 9024;  // the largest extended length (95 * 95 - 1)
// LEN to CHECK of the longest long packet a peer sends (LENX1 as DEL: 95 * 95 + 94).
constexpr std::size_t KERMIT_FRAME_MAX = 6 + 95 * 95 + 94;

constexpr unsigned char kermit_tochar(int x) {
    return static_cast<unsigned char>(x + 32);
}
constexpr int kermit_unchar(unsigned char c) {
    return static_cast<int>(c) - 32;
}

// The block checks: 1 a 6-bit sum, 2 a 12-bit sum, 3 CRC-16/KERMIT.
enum class KCheck { one = 1, two = 2, three = 3 };

constexpr std::size_t check_size(KCheck c) {
    return static_cast<std::size_t>(c);
}

// One decoded packet: the data field as sent (still prefixed).
struct KPacket {
    int seq = 0;             // 0-63
    unsigned char type = 0;  // 'S', 'F', 'D', ...
    std::vector<unsigned char> data;
};

// The packet as it goes out: `npad` copies of `padc`, MARK, the fields, the
// check and `eol`. The long form is used when the data does not fit a
// normal packet; the caller keeps the data within what the peer takes.
void kermit_encode_packet(const KPacket& p, KCheck check, int npad, unsigned char padc,
                          unsigned char eol, std::vector<unsigned char>& out);

// Gathers one frame from the line's bytes: from a MARK (a new MARK starts
// over) to the end its length gives. Bytes between frames are dropped.
class KFrameReader {
  public:
    // With `strip`, the eighth bit of every byte is cleared (a 7-bit line,
    // where it carries parity).
    void set_strip(bool strip) { strip_ = strip; }
    // True when `byte` completed a frame; frame() holds LEN to CHECK.
    bool feed(unsigned char byte);
    const std::vector<unsigned char>& frame() const { return frame_; }
    // The MARK of the last frame came with its eighth bit set: a far end
    // that sends parity.
    bool marked_high() const { return marked_high_; }
    void reset();

  private:
    bool in_frame_ = false;
    bool strip_ = false;
    bool marked_high_ = false;
    std::size_t need_ = 0;  // bytes the frame holds in all, once known; 0 before
    std::vector<unsigned char> frame_;
};

enum class KDecode {
    ok,
    bad_length,  // a LEN or extended length that cannot be
    bad_header,  // the header check of a long packet failed
    bad_check,   // the block check failed
};

// Decodes a frame (LEN to CHECK) checked by `check`.
KDecode kermit_decode_frame(const std::vector<unsigned char>& frame, KCheck check, KPacket& p);

// The check characters of `size` bytes, as the packet ends with them.
std::size_t kermit_block_check(const unsigned char* bytes, std::size_t size, KCheck check,
                               unsigned char* out);

}  // namespace zek
