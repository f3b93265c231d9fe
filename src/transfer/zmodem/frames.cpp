// ZMODEM headers and subpackets. Escaping is table-driven so that a run of
// ordinary bytes costs a lookup each; CRCs cover the type and the four
// header bytes, or the data and the subpacket's end byte.
#include "transfer/zmodem/frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/control.h"
#include "transfer/crc.h"

namespace zek {
namespace {

constexpr unsigned char ZCRCE_BYTE = static_cast<unsigned char>(ZEnd::ZCRCE);
constexpr unsigned char ZCRCW_BYTE = static_cast<unsigned char>(ZEnd::ZCRCW);
constexpr unsigned char ZRUB0 = 'l';  // escaped DEL
constexpr unsigned char ZRUB1 = 'm';  // escaped 0xFF
constexpr int CANS_TO_CANCEL = 5;
constexpr std::size_t NOISE_MAX = 16384;  // bytes of noise a header may follow

// What each byte needs on the way out: nothing, an escape, or an escape
// when it follows '@' (CR, which a packet network would take for a command).
constexpr int DLE = 0x10;  // data link escape, which some networks act on

enum Escape : unsigned char { ESCAPE_NONE, ESCAPE_ALWAYS, ESCAPE_AFTER_AT };
using EscapeTable = std::array<unsigned char, 256>;

constexpr EscapeTable make_escape_table(bool controls) {
    EscapeTable t{};
    if (controls)
        for (unsigned c = 0; c < 256; ++c)
            if ((c & 0x60) == 0) t[c] = ESCAPE_ALWAYS;
    if (!controls) t[CHAR_CR] = t[CHAR_CR | 0x80] = ESCAPE_AFTER_AT;
    for (unsigned c : {DLE, CHAR_XON, CHAR_XOFF, static_cast<int>(ZDLE)}) {
        t[c] = ESCAPE_ALWAYS;
        t[c | 0x80] = ESCAPE_ALWAYS;
    }
    return t;
}
constexpr EscapeTable ESCAPE_PLAIN = make_escape_table(false);
constexpr EscapeTable ESCAPE_CONTROLS = make_escape_table(true);

// Bytes that the decoder must look at: ZDLE, and XON/XOFF that flow control
// may put anywhere (a sender escapes its own).
constexpr std::array<bool, 256> make_special_table() {
    std::array<bool, 256> t{};
    for (unsigned c : {0x11u, 0x13u, 0x91u, 0x93u, 0x18u}) t[c] = true;
    return t;
}
constexpr auto SPECIAL = make_special_table();

bool is_flow_control(int c) {
    return (c & 0x7F) == CHAR_XON || (c & 0x7F) == CHAR_XOFF;
}

void put_hex(std::vector<unsigned char>& out, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out.push_back(static_cast<unsigned char>(digits[c >> 4]));
    out.push_back(static_cast<unsigned char>(digits[c & 0x0F]));
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ZRead failure(int c) {
    return c == ZIN_STOP ? ZRead::stopped : ZRead::timeout;
}

// One byte of a binary header or subpacket, unescaped. Sets `end` for a
// subpacket end (c is then the end byte). Flow control bytes are skipped.
// Returns the byte, or a negative code with `r` set.
struct Unescaped {
    int c;
    bool end;
    ZRead r;
};

Unescaped read_escaped(ZInput& in) {
    for (;;) {
        int c = in.next();
        if (c < 0) return {c, false, failure(c)};
        if (c != ZDLE) {
            if (is_flow_control(c)) continue;
            return {c, false, ZRead::ok};
        }
        int cans = 1;
        for (;;) {
            c = in.next();
            if (c < 0) return {c, false, failure(c)};
            if (c == ZDLE) {
                if (++cans >= CANS_TO_CANCEL) return {-1, false, ZRead::cancelled};
                continue;
            }
            if (!is_flow_control(c)) break;
        }
        if (c >= ZCRCE_BYTE && c <= ZCRCW_BYTE) return {c, true, ZRead::ok};
        if (c == ZRUB0) return {CHAR_DEL, false, ZRead::ok};
        if (c == ZRUB1) return {0xFF, false, ZRead::ok};
        if ((c & 0x60) == 0x40) return {c ^ 0x40, false, ZRead::ok};
        return {-1, false, ZRead::bad_crc};
    }
}

// The type and four bytes of a header from `raw` (five bytes).
void take_header(const unsigned char* raw, ZHeader& h) {
    h.type = static_cast<ZType>(raw[0]);
    for (int i = 0; i < 4; ++i) h.p[i] = raw[i + 1];
}

std::uint32_t le32(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Whether `tail` holds the CRC of `data` followed by `extra` (when not null):
// CRC-32 low byte first, or CRC-16 high byte first.
bool crc_matches(const unsigned char* data, std::size_t size, const unsigned char* extra,
                 const unsigned char* tail, bool crc32) {
    std::size_t more = extra ? 1 : 0;
    if (crc32) return crc32_ieee(extra, more, crc32_ieee(data, size)) == le32(tail);
    return crc16_ccitt(extra, more, crc16_ccitt(data, size)) == (tail[0] << 8 | tail[1]);
}

// `n` bytes of a binary header or CRC, unescaped; an end byte among them is
// an error.
ZRead read_escaped_bytes(ZInput& in, unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        Unescaped u = read_escaped(in);
        if (u.r != ZRead::ok) return u.r;
        if (u.end) return ZRead::bad_crc;
        out[i] = static_cast<unsigned char>(u.c);
    }
    return ZRead::ok;
}

ZRead read_hex_header(ZInput& in, ZHeader& h) {
    unsigned char raw[7];
    for (unsigned char& byte : raw) {
        int hi = in.next();
        if (hi < 0) return failure(hi);
        int lo = in.next();
        if (lo < 0) return failure(lo);
        if (hex_value(hi) < 0 || hex_value(lo) < 0) return ZRead::bad_crc;
        byte = static_cast<unsigned char>(hex_value(hi) << 4 | hex_value(lo));
    }
    // CR and LF end it; they are taken so that a subpacket may follow.
    int c = in.next();
    if ((c & 0x7F) == '\r') c = in.next();
    if (c >= 0 && (c & 0x7F) != '\n') in.unread();
    if (!crc_matches(raw, 5, nullptr, raw + 5, false)) return ZRead::bad_crc;
    take_header(raw, h);
    return ZRead::ok;
}

ZRead read_bin_header(ZInput& in, ZHeader& h, bool crc32) {
    unsigned char raw[9];
    ZRead r = read_escaped_bytes(in, raw, crc32 ? 9 : 7);
    if (r != ZRead::ok) return r;
    if (!crc_matches(raw, 5, nullptr, raw + 5, crc32)) return ZRead::bad_crc;
    take_header(raw, h);
    return ZRead::ok;
}

// Reads up to the format byte after ZPAD ... ZDLE; the format, or a result.
struct Start {
    int format;
    ZRead r;
};

Start find_header_start(ZInput& in) {
    std::size_t noise = 0;
    int cans = 0;
    bool pad = false;  // the byte before was ZPAD
    for (;;) {
        int c = in.next();
        if (c < 0) return {c, failure(c)};
        cans = c == ZDLE ? cans + 1 : 0;
        if (cans >= CANS_TO_CANCEL) return {c, ZRead::cancelled};
        if (c == ZDLE && pad) {
            c = in.next();
            if (c < 0) return {c, failure(c)};
            if (c == ZBIN || c == ZHEX || c == ZBIN32) return {c, ZRead::ok};
            cans = c == ZDLE ? cans + 1 : 0;
        }
        pad = (c & 0x7F) == ZPAD;
        if (++noise > NOISE_MAX) return {c, ZRead::garbage};
    }
}

}  // namespace

std::uint32_t ZHeader::pos() const {
    return le32(p);
}

ZHeader ZHeader::at(ZType type, std::uint32_t pos) {
    ZHeader h;
    h.type = type;
    for (int i = 0; i < 4; ++i) h.p[i] = static_cast<unsigned char>(pos >> (8 * i));
    return h;
}

ZHeader ZHeader::flags(ZType type, unsigned char f0, unsigned char f1) {
    ZHeader h;
    h.type = type;
    h.p[3] = f0;
    h.p[2] = f1;
    return h;
}

void ZOutput::set_escape_controls(bool on) {
    escape_controls_ = on;
}

void ZOutput::hex_header(const ZHeader& h) {
    unsigned char raw[5] = {static_cast<unsigned char>(h.type), h.p[0], h.p[1], h.p[2], h.p[3]};
    std::uint16_t crc = crc16_ccitt(raw, 5);
    out_.insert(out_.end(), {ZPAD, ZPAD, ZDLE, ZHEX});
    for (unsigned char c : raw) put_hex(out_, c);
    put_hex(out_, static_cast<unsigned char>(crc >> 8));
    put_hex(out_, static_cast<unsigned char>(crc));
    out_.push_back('\r');
    out_.push_back(0x8A);
    if (h.type != ZType::ZFIN && h.type != ZType::ZACK) out_.push_back(CHAR_XON);
}

void ZOutput::bin_header(const ZHeader& h, bool crc32) {
    unsigned char raw[9] = {static_cast<unsigned char>(h.type), h.p[0], h.p[1], h.p[2], h.p[3]};
    std::size_t size = 7;
    if (crc32) {
        std::uint32_t crc = crc32_ieee(raw, 5);
        for (int i = 0; i < 4; ++i) raw[5 + i] = static_cast<unsigned char>(crc >> (8 * i));
        size = 9;
    } else {
        std::uint16_t crc = crc16_ccitt(raw, 5);
        raw[5] = static_cast<unsigned char>(crc >> 8);
        raw[6] = static_cast<unsigned char>(crc);
    }
    out_.insert(out_.end(), {ZPAD, ZDLE, crc32 ? ZBIN32 : ZBIN});
    put_escaped(raw, size);
}

void ZOutput::subpacket(const unsigned char* data, std::size_t size, ZEnd end, bool crc32) {
    put_escaped(data, size);
    auto end_byte = static_cast<unsigned char>(end);
    out_.push_back(ZDLE);
    out_.push_back(end_byte);
    unsigned char tail[4];
    std::size_t tail_size = 2;
    if (crc32) {
        std::uint32_t crc = crc32_ieee(&end_byte, 1, crc32_ieee(data, size));
        for (int i = 0; i < 4; ++i) tail[i] = static_cast<unsigned char>(crc >> (8 * i));
        tail_size = 4;
    } else {
        std::uint16_t crc = crc16_ccitt(&end_byte, 1, crc16_ccitt(data, size));
        tail[0] = static_cast<unsigned char>(crc >> 8);
        tail[1] = static_cast<unsigned char>(crc);
    }
    put_escaped(tail, tail_size);
    if (end == ZEnd::ZCRCW) out_.push_back(CHAR_XON);
}

void ZOutput::raw(const unsigned char* data, std::size_t size) {
    out_.insert(out_.end(), data, data + size);
}

// The encoded bytes are written in place into room made for the worst case
// (every byte escaped); the vector is then cut to what was written. Runs of
// bytes that need no escape are copied whole.
void ZOutput::put_escaped(const unsigned char* data, std::size_t size) {
    if (size == 0) return;
    const EscapeTable& table = escape_controls_ ? ESCAPE_CONTROLS : ESCAPE_PLAIN;
    std::size_t at = out_.size();
    out_.resize(at + 2 * size);
    unsigned char* o = out_.data() + at;
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t run = i;
        while (run < size && table[data[run]] == ESCAPE_NONE) ++run;
        std::memcpy(o, data + i, run - i);
        o += run - i;
        if (run == size) break;
        i = run;
        unsigned char c = data[i];
        unsigned char before = i > 0 ? data[i - 1] : last_;
        if (table[c] == ESCAPE_AFTER_AT && (before & 0x7F) != '@') {
            *o++ = c;
        } else {
            *o++ = ZDLE;
            *o++ = c ^ 0x40;
        }
    }
    last_ = data[size - 1];
    out_.resize(static_cast<std::size_t>(o - out_.data()));
}

std::size_t ZInput::take_run(unsigned char* out, std::size_t max) {
    std::size_t limit = std::min(max, end_ - at_);
    std::size_t n = 0;
    while (n < limit && !SPECIAL[buf_[at_ + n]]) ++n;
    std::memcpy(out, buf_ + at_, n);
    at_ += n;
    return n;
}

bool ZInput::ready() {
    if (at_ < end_) return true;
    long n = fill(buf_, sizeof buf_, false);
    at_ = 0;
    end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    return end_ > 0;
}

void ZInput::discard() {
    at_ = end_ = 0;
    while (fill(buf_, sizeof buf_, false) > 0) {
    }
}

int ZInput::refill_and_next() {
    long n = fill(buf_, sizeof buf_, true);
    at_ = end_ = 0;
    if (n <= 0) return n < 0 ? static_cast<int>(n) : ZIN_TIMEOUT;
    end_ = static_cast<std::size_t>(n);
    return buf_[at_++];
}

ZRead zm_read_header(ZInput& in, ZHeader& h, bool* crc32) {
    Start s = find_header_start(in);
    if (s.r != ZRead::ok) return s.r;
    if (crc32) *crc32 = s.format == ZBIN32;
    if (s.format == ZHEX) return read_hex_header(in, h);
    return read_bin_header(in, h, s.format == ZBIN32);
}

// The fast path copies ordinary bytes straight from the input; escapes,
// flow control and the end go through read_escaped.
ZRead zm_read_subpacket(ZInput& in, bool crc32, unsigned char* data, std::size_t cap,
                        std::size_t& size, ZEnd& end) {
    size = 0;
    for (;;) {
        size += in.take_run(data + size, cap - size);
        int c = in.next();
        if (c < 0) return failure(c);
        if (!SPECIAL[c]) {
            if (size == cap) return ZRead::too_long;
            data[size++] = static_cast<unsigned char>(c);
            continue;
        }
        in.unread();
        Unescaped u = read_escaped(in);
        if (u.r != ZRead::ok) return u.r;
        if (u.end) {
            end = static_cast<ZEnd>(u.c);
            break;
        }
        if (size == cap) return ZRead::too_long;
        data[size++] = static_cast<unsigned char>(u.c);
    }
    unsigned char tail[4];
    ZRead r = read_escaped_bytes(in, tail, crc32 ? 4 : 2);
    if (r != ZRead::ok) return r;
    auto end_byte = static_cast<unsigned char>(end);
    if (!crc_matches(data, size, &end_byte, tail, crc32)) return ZRead::bad_crc;
    return ZRead::ok;
}

}  // namespace zek
