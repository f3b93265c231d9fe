// ZMODEM on the wire: frame types, headers (hex, binary with CRC-16, binary
// with CRC-32), ZDLE escaping, and data subpackets, both ways. The encoder
// fills a buffer that the caller sends in large pieces; the decoder reads from
// a buffered input whose refill the caller supplies (the line, or a test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/control.h"

namespace zek {

constexpr unsigned char ZPAD = '*';
constexpr unsigned char ZDLE = CHAR_CAN;  // five in a row cancel
constexpr unsigned char ZBIN = 'A';
constexpr unsigned char ZHEX = 'B';
constexpr unsigned char ZBIN32 = 'C';

// Frame types.
enum class ZType : std::uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

// How a data subpacket ends, and what the sender expects after it.
enum class ZEnd : unsigned char {
    ZCRCE = 'h',  // end of frame, header follows, no answer
    ZCRCG = 'i',  // more data follows, no answer
    ZCRCQ = 'j',  // more data follows, answer ZACK
    ZCRCW = 'k',  // end of frame, answer ZACK
};

// ZRINIT capability bits (ZF0).
constexpr unsigned char CANFDX = 0x01;   // full duplex
constexpr unsigned char CANOVIO = 0x02;  // receives while writing to disk
constexpr unsigned char CANFC32 = 0x20;  // takes 32-bit CRC frames
constexpr unsigned char ESCCTL = 0x40;   // wants every control character escaped
// ZSINIT flag (ZF0): the sender wants every control character escaped.
constexpr unsigned char TESCCTL = 0x40;
// ZFILE conversion option (ZF0): resume an interrupted file.
constexpr unsigned char ZCRESUM = 3;

// Longest data subpacket this side sends, and accepts.
constexpr std::size_t ZM_SUBPACKET = 1024;
constexpr std::size_t ZM_SUBPACKET_MAX = 8192;

// A header: its type and four bytes, ZP0 first. Positions are ZP0 (low) to
// ZP3 (high); flags are ZF0 = ZP3 down to ZF3 = ZP0.
struct ZHeader {
    ZType type = ZType::ZRQINIT;
    unsigned char p[4] = {0, 0, 0, 0};
    std::uint32_t pos() const;
    unsigned char f0() const { return p[3]; }
    static ZHeader at(ZType type, std::uint32_t pos);
    static ZHeader flags(ZType type, unsigned char f0, unsigned char f1 = 0);
};

// ---- Encoding ---------------------------------------------------------

// Bytes to send, escaped as the far end needs them.
class ZOutput {
  public:
    // Every control character is escaped as well (either side asked for it).
    void set_escape_controls(bool on);
    void hex_header(const ZHeader& h);
    // A binary header: ZBIN32 with CRC-32, else ZBIN with CRC-16.
    void bin_header(const ZHeader& h, bool crc32);
    void subpacket(const unsigned char* data, std::size_t size, ZEnd end, bool crc32);
    // Unescaped bytes, such as the "OO" after the session.
    void raw(const unsigned char* data, std::size_t size);
    std::vector<unsigned char>& bytes() { return out_; }
    std::size_t size() const { return out_.size(); }
    void clear() { out_.clear(); }

  private:
    void put_escaped(const unsigned char* data, std::size_t size);
    std::vector<unsigned char> out_;  // encoded bytes not yet sent
    bool escape_controls_ = false;    // escape every C0 and C1 control character
    unsigned char last_ = 0;          // last byte of data put, for CR after '@'
};

// ---- Decoding ---------------------------------------------------------

// Results of a read below zero: the far end was silent for the timeout, or
// the stop key was pressed at the keyboard.
constexpr int ZIN_TIMEOUT = -2;
constexpr int ZIN_STOP = -3;

// Bytes from the far end, buffered; a derived class fills the buffer.
class ZInput {
  public:
    virtual ~ZInput() = default;
    // The next byte, or ZIN_TIMEOUT / ZIN_STOP.
    int next() { return at_ < end_ ? buf_[at_++] : refill_and_next(); }
    // Puts back the byte just read.
    void unread() {
        if (at_ > 0) --at_;
    }
    // True when a byte can be had without waiting.
    bool ready();
    // Copies the buffered bytes up to the first that a subpacket's reader
    // must look at (ZDLE, XON, XOFF), at most `max`; the count. Never waits.
    std::size_t take_run(unsigned char* out, std::size_t max);
    // Throws away what is buffered and what waits on the line.
    void discard();
    // Bytes read ahead and not yet handed out.
    std::size_t buffered() const { return end_ - at_; }

  protected:
    // Up to `max` bytes into `buf`, waiting at most the read timeout; the
    // count, or ZIN_TIMEOUT / ZIN_STOP. `wait` false: only what is there now.
    virtual long fill(unsigned char* buf, std::size_t max, bool wait) = 0;

  private:
    int refill_and_next();
    unsigned char buf_[16384];  // bytes read ahead
    std::size_t at_ = 0;        // next byte to hand out
    std::size_t end_ = 0;       // end of the bytes read
};

// What a read of a header or a subpacket came to.
enum class ZRead {
    ok,
    timeout,    // the far end fell silent
    stopped,    // the stop key
    cancelled,  // five CANs from the far end
    bad_crc,    // a CRC or an escape did not check
    garbage,    // too much noise without a header
    too_long,   // a subpacket longer than the buffer
};

// Reads the next header, skipping noise before it. `crc32` tells how a
// binary header was sent (the receiver answers in kind).
ZRead zm_read_header(ZInput& in, ZHeader& h, bool* crc32 = nullptr);
// Reads one data subpacket into `data` (room for `cap` bytes).
ZRead zm_read_subpacket(ZInput& in, bool crc32, unsigned char* data, std::size_t cap,
                        std::size_t& size, ZEnd& end);

}  // namespace zek
