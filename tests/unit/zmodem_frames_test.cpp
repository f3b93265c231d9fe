// ZMODEM on the wire: the CRCs' check values, every byte value through
// ZDLE escaping and back with the input split at every place, headers of
// each kind with a damaged CRC, and the ZFILE subpacket's name and numbers.
#include "transfer/zmodem/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transfer/crc.h"
#include "transfer/received_file.h"
#include "transfer/zmodem/receive.h"

namespace zek {
namespace {

// Bytes handed to the decoder in pieces of the given sizes (the last size
// repeats); a timeout once they are used up.
class ScriptedInput : public ZInput {
  public:
    ScriptedInput(std::vector<unsigned char> bytes, std::vector<std::size_t> pieces)
        : bytes_(std::move(bytes)), pieces_(std::move(pieces)) {}

  protected:
    long fill(unsigned char* buf, std::size_t max, bool) override {
        if (at_ == bytes_.size()) return ZIN_TIMEOUT;
        std::size_t want = pieces_[std::min(piece_, pieces_.size() - 1)];
        ++piece_;
        std::size_t n = std::min({want, max, bytes_.size() - at_});
        std::copy_n(bytes_.begin() + static_cast<long>(at_), n, buf);
        at_ += n;
        return static_cast<long>(n);
    }

  private:
    std::vector<unsigned char> bytes_;
    std::vector<std::size_t> pieces_;
    std::size_t at_ = 0;
    std::size_t piece_ = 0;
};

std::vector<unsigned char> all_bytes() {
    std::vector<unsigned char> v;
    for (int i = 0; i < 256; ++i) v.push_back(static_cast<unsigned char>(i));
    v.push_back('@');
    v.push_back('\r');  // CR after '@'
    return v;
}

TEST(ZmodemCrc, CheckValues) {
    const auto* digits = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(crc32_ieee(digits, 9), 0xCBF43926u);
    EXPECT_EQ(crc16_ccitt(digits, 9), 0x31C3);
    // Chained over two pieces, the same as over the whole.
    EXPECT_EQ(crc32_ieee(digits + 4, 5, crc32_ieee(digits, 4)), 0xCBF43926u);
    EXPECT_EQ(crc16_ccitt(digits + 4, 5, crc16_ccitt(digits, 4)), 0x31C3);
}

TEST(ZmodemEscaping, SpecialBytesNeverTravelBare) {
    for (bool controls : {false, true}) {
        ZOutput out;
        out.set_escape_controls(controls);
        std::vector<unsigned char> data = all_bytes();
        out.subpacket(data.data(), data.size(), ZEnd::ZCRCE, true);
        std::vector<unsigned char>& b = out.bytes();
        for (std::size_t i = 0; i < b.size(); ++i) {
            unsigned char c = b[i];
            bool after_zdle = i > 0 && b[i - 1] == ZDLE;
            if (after_zdle) continue;
            for (int bad : {0x10, 0x11, 0x13, 0x90, 0x91, 0x93}) EXPECT_NE(c, bad) << i;
            if (controls && c != ZDLE) {
                EXPECT_NE(c & 0x60, 0) << i;
            }
        }
        // CR after '@' goes escaped.
        std::string s(b.begin(), b.end());
        EXPECT_NE(s.find("@\x18M"), std::string::npos);
    }
}

// The encoder byte by byte, as the protocol describes it: the bytes the
// line must not see bare (and every control with `controls`) go as ZDLE and
// the byte with bit 6 flipped, CR only after '@' (either with its high bit).
std::vector<unsigned char> escaped_one_by_one(const std::vector<unsigned char>& data, bool controls,
                                              unsigned char before) {
    std::vector<unsigned char> out;
    for (unsigned char c : data) {
        unsigned low = c & 0x7F;
        bool always = low == 0x10 || low == 0x11 || low == 0x13 || low == 0x18;
        bool cr = low == 0x0D && (before & 0x7F) == '@';
        if (always || cr || (controls && (c & 0x60) == 0)) {
            out.push_back(ZDLE);
            out.push_back(c ^ 0x40);
        } else {
            out.push_back(c);
        }
        before = c;
    }
    return out;
}

// Data thick with special bytes, CRs and '@'s, encoded in pieces of several
// sizes: the same bytes as the one-by-one encoder, a '@' at the end of one
// piece still escaping a CR at the start of the next.
TEST(ZmodemEscaping, PiecesEncodeAsByteByByte) {
    const unsigned char pool[] = {'a',  '@',  0xC0, '\r', 0x8D, 0x10, 0x11, 0x13, 0x18, 0x90,
                                  0x91, 0x93, 0x98, 0x00, 0x1F, 0x7F, 0x9F, 0xFF, 'z',  'q'};
    std::vector<unsigned char> data;
    unsigned seed = 7;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        data.push_back(pool[(seed >> 16) % sizeof pool]);
    }
    for (bool controls : {false, true}) {
        for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 1024u, 5000u}) {
            SCOPED_TRACE(piece);
            ZOutput out;
            out.set_escape_controls(controls);
            unsigned char before = 0;  // the last byte put through escaping
            for (std::size_t at = 0; at < data.size(); at += piece) {
                std::size_t n = std::min(piece, data.size() - at);
                std::vector<unsigned char> part(data.begin() + at, data.begin() + at + n);
                out.subpacket(part.data(), part.size(), ZEnd::ZCRCG, true);
                std::vector<unsigned char> want = escaped_one_by_one(part, controls, before);
                want.push_back(ZDLE);
                want.push_back('i');
                unsigned char end = 'i';
                std::uint32_t crc = crc32_ieee(&end, 1, crc32_ieee(part.data(), part.size()));
                std::vector<unsigned char> tail;
                for (int i = 0; i < 4; ++i)
                    tail.push_back(static_cast<unsigned char>(crc >> (8 * i)));
                std::vector<unsigned char> escaped_tail =
                    escaped_one_by_one(tail, controls, part.back());
                want.insert(want.end(), escaped_tail.begin(), escaped_tail.end());
                before = tail.back();
                ASSERT_EQ(out.bytes(), want) << "at " << at;
                out.clear();
            }
        }
    }
}

// Every byte value, in each CRC form, decoded from every split of its
// encoding into two pieces (and byte by byte).
TEST(ZmodemEscaping, AllBytesRoundTripAtEverySplit) {
    std::vector<unsigned char> data = all_bytes();
    for (bool crc32 : {false, true}) {
        for (bool controls : {false, true}) {
            ZOutput out;
            out.set_escape_controls(controls);
            out.subpacket(data.data(), data.size(), ZEnd::ZCRCG, crc32);
            std::vector<unsigned char> wire = out.bytes();
            for (std::size_t split = 0; split <= wire.size(); ++split) {
                SCOPED_TRACE(split);
                std::vector<std::size_t> pieces = {split == 0 ? 1 : split, wire.size()};
                if (split == wire.size()) pieces = {1};
                ScriptedInput in(wire, pieces);
                unsigned char got[512];
                std::size_t size = 0;
                ZEnd end = ZEnd::ZCRCE;
                ASSERT_EQ(zm_read_subpacket(in, crc32, got, sizeof got, size, end), ZRead::ok);
                EXPECT_EQ(end, ZEnd::ZCRCG);
                ASSERT_EQ(size, data.size());
                EXPECT_TRUE(std::equal(data.begin(), data.end(), got));
            }
        }
    }
}

TEST(ZmodemEscaping, FlowControlBytesOnTheLineAreIgnored) {
    const unsigned char d[] = {'a', 'b', 'c'};
    ZOutput out;
    out.subpacket(d, 3, ZEnd::ZCRCW, false);
    std::vector<unsigned char> wire = out.bytes();
    wire.insert(wire.begin() + 1, 0x13);  // XOFF from a modem
    wire.insert(wire.begin() + 3, 0x91);
    ScriptedInput in(wire, {wire.size()});
    unsigned char got[8];
    std::size_t size;
    ZEnd end;
    ASSERT_EQ(zm_read_subpacket(in, false, got, sizeof got, size, end), ZRead::ok);
    EXPECT_EQ(std::string(got, got + size), "abc");
}

struct HeaderForm {
    const char* name;
    int form;  // 0 hex, 1 binary CRC-16, 2 binary CRC-32
};
constexpr HeaderForm FORMS[] = {{"hex", 0}, {"bin16", 1}, {"bin32", 2}};

std::vector<unsigned char> encode(const ZHeader& h, int form) {
    ZOutput out;
    if (form == 0)
        out.hex_header(h);
    else
        out.bin_header(h, form == 2);
    return out.bytes();
}

TEST(ZmodemHeaders, EachFormReadsBackAfterNoise) {
    for (const HeaderForm& f : FORMS) {
        SCOPED_TRACE(f.name);
        ZHeader h = ZHeader::at(ZType::ZRPOS, 0x12345678);
        std::vector<unsigned char> wire = {'x', '*', 0x18, 'z', '*'};
        std::vector<unsigned char> enc = encode(h, f.form);
        wire.insert(wire.end(), enc.begin(), enc.end());
        ScriptedInput in(wire, {3});
        ZHeader got;
        bool crc32 = false;
        ASSERT_EQ(zm_read_header(in, got, &crc32), ZRead::ok);
        EXPECT_EQ(got.type, ZType::ZRPOS);
        EXPECT_EQ(got.pos(), 0x12345678u);
        EXPECT_EQ(crc32, f.form == 2);
    }
}

// A flipped bit anywhere in the type, the four bytes or the CRC is caught.
TEST(ZmodemHeaders, EachFormWithABadCrcIsRefused) {
    for (const HeaderForm& f : FORMS) {
        SCOPED_TRACE(f.name);
        ZHeader h = ZHeader::flags(ZType::ZRINIT, CANFDX | CANOVIO | CANFC32);
        std::vector<unsigned char> enc = encode(h, f.form);
        std::size_t first = f.form == 0 ? 4 : 3;
        std::size_t last = f.form == 0 ? first + 14 : enc.size();
        for (std::size_t i = first; i < last; ++i) {
            std::vector<unsigned char> bad = enc;
            if (f.form == 0)
                bad[i] = bad[i] == '0' ? '1' : '0';  // another hex digit
            else if (bad[i] != ZDLE && bad[i - 1] != ZDLE)
                bad[i] ^= 0x01;
            else
                continue;
            ScriptedInput in(bad, {bad.size()});
            ZHeader got;
            EXPECT_EQ(zm_read_header(in, got), ZRead::bad_crc) << i;
        }
    }
}

TEST(ZmodemHeaders, FiveCansCancel) {
    ScriptedInput in({'a', 0x18, 0x18, 0x18, 0x18, 0x18, 8, 8}, {8});
    ZHeader h;
    EXPECT_EQ(zm_read_header(in, h), ZRead::cancelled);
}

TEST(ZmodemSubpackets, BadCrcAndOverlongAreRefused) {
    std::vector<unsigned char> data(100, 'q');
    ZOutput out;
    out.subpacket(data.data(), data.size(), ZEnd::ZCRCW, true);
    std::vector<unsigned char> wire = out.bytes();
    unsigned char got[200];
    std::size_t size;
    ZEnd end;
    std::vector<unsigned char> bad = wire;
    bad[50] = 'r';
    ScriptedInput a(bad, {bad.size()});
    EXPECT_EQ(zm_read_subpacket(a, true, got, sizeof got, size, end), ZRead::bad_crc);
    ScriptedInput b(wire, {wire.size()});
    EXPECT_EQ(zm_read_subpacket(b, true, got, 99, size, end), ZRead::too_long);
    ScriptedInput c(std::vector<unsigned char>(wire.begin(), wire.begin() + 60), {60});
    EXPECT_EQ(zm_read_subpacket(c, true, got, sizeof got, size, end), ZRead::timeout);
}

struct InfoCase {
    const char* name;
    const char* sent_name;
    const char* numbers;  // null: none, not even the NUL after the name
    const char* file;
    bool creatable;
    bool has_length;
    std::uint64_t length;
    std::int64_t mtime;  // 0: none
};

TEST(ZmodemFileInfo, NameRulesAndNumbers) {
    const InfoCase cases[] = {
        {"plain", "a.txt", "1234 14000000000 100644 0 1 1234", "a.txt", true, true, 1234,
         014000000000},
        {"unix path", "/etc/passwd", "5", "passwd", true, true, 5, 0},
        {"dos path", "C:\\x\\..\\y.bin", "7 0", "y.bin", true, true, 7, 0},
        {"dot dot", "up/..", "1", "..", false, true, 1, 0},
        {"control", "bad\x07name", "1", "bad\x07name", false, true, 1, 0},
        {"no numbers", "bare", nullptr, "bare", true, false, 0, 0},
        {"empty", "dir/", "3", "", false, true, 3, 0},
        // Numbers that are not what the fields hold give nothing.
        {"digits then letters", "f", "12x", "f", true, false, 0, 0},
        {"time not octal", "f", "5 789", "f", true, true, 5, 0},
        {"length too big", "f", "99999999999999999999999", "f", true, false, 0, 0},
        {"signed length", "f", "-1", "f", true, false, 0, 0},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sub = c.sent_name;
        if (c.numbers) sub += std::string(1, '\0') + c.numbers + std::string(1, '\0');
        ZFileInfo info;
        zm_parse_file_info(reinterpret_cast<const unsigned char*>(sub.data()), sub.size(), info);
        EXPECT_STREQ(info.name, c.file);
        EXPECT_EQ(info.creatable, c.creatable);
        EXPECT_EQ(info.has_length, c.has_length);
        EXPECT_EQ(info.length, c.length);
        EXPECT_EQ(info.has_mtime, c.mtime != 0);
        if (c.mtime != 0) {
            EXPECT_EQ(info.mtime, c.mtime);
        }
    }
}

// Cut so that the partial name (and a batch's suffix) still makes a host
// name; a path goes first, and no UTF-8 character is cut in two.
TEST(ZmodemFileInfo, OverlongNameIsCutSoItsPartialNameFits) {
    const struct {
        std::string sent;
        std::string kept;
    } cases[] = {
        {std::string(600, 'n'), std::string(RECEIVED_NAME_MAX, 'n')},
        {std::string(251, 'a'), std::string(RECEIVED_NAME_MAX, 'a')},
        {std::string(255, 'b'), std::string(RECEIVED_NAME_MAX, 'b')},
        {"dir/" + std::string(RECEIVED_NAME_MAX, 'c'), std::string(RECEIVED_NAME_MAX, 'c')},
        {std::string(RECEIVED_NAME_MAX - 1, 'd') + "\xc3\xa9",
         std::string(RECEIVED_NAME_MAX - 1, 'd')},
    };
    for (const auto& c : cases) {
        std::string sub = c.sent + std::string(
                                       "\0"
                                       "9",
                                       2);
        ZFileInfo info;
        zm_parse_file_info(reinterpret_cast<const unsigned char*>(sub.data()), sub.size(), info);
        EXPECT_EQ(std::string(info.name), c.kept) << c.sent.size();
        EXPECT_LE(std::string(info.name).size() + std::string("-99.part99").size(), NAME_BYTES_MAX);
        EXPECT_EQ(info.length, 9u);
    }
}

}  // namespace
}  // namespace zek
