// Kermit on the wire: packets that other Kermits sent (their checks of each
// type, a long packet's header), frames found among noise and damaged ones
// refused, the data field's prefixes and repeat counts, the Send-Init fields
// and what two sides agree on, and the attribute packet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/crc.h"
#include "transfer/kermit/attributes.h"
#include "transfer/kermit/commands.h"
#include "transfer/kermit/encoding.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/packet.h"

namespace zek {
namespace {

// Copies by range rather than by C string, so a NUL or a byte above 0x7F comes through unchanged;
// text() is the way back.
std::vector<unsigned char> bytes(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

std::string text(const std::vector<unsigned char>& v) {
    return std::string(v.begin(), v.end());
}

// Feeds the wire bytes to a frame reader; the frames it completes.
std::vector<std::vector<unsigned char>> frames_of(const std::string& wire) {
    // One reader takes the whole wire, so what it keeps from an earlier byte carries over noise
    // and broken frames. A completed frame starts at LEN: the MARK before it and the end-of-line
    // after the check are not part of it.
    KFrameReader reader;
    std::vector<std::vector<unsigned char>> frames;
    for (unsigned char c : wire)
        if (reader.feed(c)) frames.push_back(reader.frame());
    return frames;
}

// 0x2189 is the well-known check value of this CRC for the nine digits. It pins the CRC by itself,
// so a failure here explains failures of type 3 checks further down.
TEST(KermitPacket, CrcCheckValue) {
    const std::string check = "123456789";
    EXPECT_EQ(crc16_kermit(reinterpret_cast<const unsigned char*>(check.data()), check.size()),
              0x2189);
}

// Packets as G-Kermit and C-Kermit put them on the line: each decodes with
// its check type and encodes back to the same bytes.
struct WireCase {
    // The name becomes part of the test's name, for which gtest wants letters, digits or
    // underscores and no two alike.
    const char* name;
    std::string wire;  // MARK to CHECK
    KCheck check;
    int seq;
    char type;
    std::string data;
};

// A number n travels as the character n + 32, and LEN counts all that follows it, check included.
// In "(%Fone#NT" the '(' is 8: sequence, type, three data and three check characters; '%' is
// sequence 5. The literals are split after \x01 because a hex escape swallows any hex digit behind
// it, such as the 9 of the Send-Init.
const WireCase WIRE_CASES[] = {
    {"SendInitType1",
     "\x01"
     "9 S~/ @-#Y3~^>J)0___F\"U1@?",
     KCheck::one, 0, 'S', "~/ @-#Y3~^>J)0___F\"U1@"},
    {"SendInitAnswerType1",
     "\x01"
     "9 Y~' @-#Y3~*!J*0+++N\"U1AZ",
     KCheck::one, 0, 'Y', "~' @-#Y3~*!J*0+++N\"U1A"},
    {"EmptyAckType3",
     "\x01"
     "%\"Y.5!",
     KCheck::three, 2, 'Y', ""},
    {"NameAckType3",
     "\x01"
     "'!Yc2('T",
     KCheck::three, 1, 'Y', "c2"},
    {"FileHeaderType3",
     "\x01"
     "(%Fone#NT",
     KCheck::three, 5, 'F', "one"},
};

class KermitWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(KermitWire, DecodesAndEncodesAlike) {
    const WireCase& c = GetParam();
    auto frames = frames_of(c.wire + "\r");
    ASSERT_EQ(frames.size(), 1u);
    KPacket p;
    ASSERT_EQ(kermit_decode_frame(frames[0], c.check, p), KDecode::ok);
    EXPECT_EQ(p.seq, c.seq);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(text(p.data), c.data);
    std::vector<unsigned char> out;
    // No padding is asked for, so the output can equal the recorded bytes exactly, with only the
    // end-of-line added to the wire text of the case.
    kermit_encode_packet(p, c.check, 0, 0, '\r', out);
    EXPECT_EQ(text(out), c.wire + "\r");
}

INSTANTIATE_TEST_SUITE_P(Peers, KermitWire, ::testing::ValuesIn(WIRE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The long header as C-Kermit sent it for 95 data characters with check 3.
TEST(KermitPacket, LongHeaderAsPeersWriteIt) {
    // With 95 data characters LEN would have to be 100, past the 94 one character can state. LEN
    // is therefore a blank, for 0, and '!' and '#' give 1 * 95 + 3 = 98, the data and its check.
    // The '.' checks the header: the five characters from LEN on sum to 203, which folds to (203 +
    // 3) & 63 = 14, sent as 46.
    KPacket p;
    p.seq = 3;
    p.type = 'D';
    p.data.assign(95, 'x');
    std::vector<unsigned char> out;
    kermit_encode_packet(p, KCheck::three, 0, 0, '\r', out);
    EXPECT_EQ(text(out).substr(0, 7), "\x01 #D!#.");
}

// Every check type, normal and long, through noise, a frame cut short by a
// new MARK, padding; then the same with one character changed.
TEST(KermitPacket, FramesFoundAmongNoiseAndDamageRefused) {
    for (KCheck check : {KCheck::one, KCheck::two, KCheck::three}) {
        // Up to 80 the packet has the normal header; 200 and 9000 need the long one.
        for (std::size_t size : {0u, 1u, 80u, 200u, 9000u}) {
            SCOPED_TRACE(testing::Message() << int(check) << " " << size);
            KPacket p;
            // The highest sequence number, as the count runs modulo 64.
            p.seq = 63;
            p.type = 'D';
            // The data stays within 33 to 122, so it holds no MARK that would make the reader
            // start over.
            for (std::size_t i = 0; i < size; ++i)
                p.data.push_back(static_cast<unsigned char>(33 + i % 90));
            std::vector<unsigned char> out;
            kermit_encode_packet(p, check, 2, 0x00, '\r', out);
            // The cut frame's '5' promises 21 characters, but only five and the two padding NULs
            // come before the real MARK. The reader has to give it up there, or it would swallow
            // the start of the good packet.
            std::string wire =
                "noise\x01"
                "5 Dcut" +
                text(out) + "tail";
            auto frames = frames_of(wire);
            ASSERT_EQ(frames.size(), 1u);
            KPacket got;
            ASSERT_EQ(kermit_decode_frame(frames[0], check, got), KDecode::ok);
            EXPECT_EQ(got.seq, 63);
            EXPECT_EQ(got.data, p.data);

            std::vector<unsigned char> damaged = frames[0];
            // This is the last character before the check: the last data character, or the type
            // when there is no data.
            damaged[damaged.size() - 1 - check_size(check)] ^= 0x01;
            EXPECT_NE(kermit_decode_frame(damaged, check, got), KDecode::ok);
            // Only a long packet has a header check. Damage there must be told apart from damage
            // to the body, hence the exact result asked for below.
            if (size > 90) {
                std::vector<unsigned char> header = frames[0];
                header[1] ^= 0x01;  // the sequence number, under the header check
                EXPECT_EQ(kermit_decode_frame(header, check, got), KDecode::bad_header);
            }
        }
    }
}

TEST(KermitPacket, ImpossibleLengthsAreDropped) {
    // LEN 1 and 2 cannot be; an extended length beyond 9024 neither.
    EXPECT_TRUE(frames_of("\x01!xyz\r").empty());
    // A '"' is 2, while the shortest packet needs 3: sequence, type and a check of one character.
    EXPECT_TRUE(frames_of("\x01\"xyz\r").empty());
    // DEL is 95, so the two length characters would mean 95 * 95 + 95 = 9120. The header is
    // dropped without taking the frame behind it along, so exactly one frame is found.
    EXPECT_EQ(frames_of("\x01  D\x7f\x7f"
                        "\x01%\"Y.5!\r")
                  .size(),
              1u);  // LENX2 DEL, then a frame

    // A seven-bit line's MARK with parity: the frame is read without the eighth bit.
    KFrameReader reader;
    // Holds the answer to the last byte only, so the assertion also shows that the final check
    // character is what completes the frame. Without the eighth bit the bytes are those of the
    // EmptyAckType3 case.
    bool done = false;
    for (unsigned char c : std::string("\x81%\xa2Y.5\xa1")) done = reader.feed(c);
    ASSERT_TRUE(done);
    EXPECT_TRUE(reader.marked_high());
    KPacket p;
    EXPECT_EQ(kermit_decode_frame(reader.frame(), KCheck::three, p), KDecode::ok);
}

// C-Kermit fills its longest packets to 9025: LENX1 is DEL.
TEST(KermitPacket, LongestPacketOfPeersWithDelInItsLength) {
    // Built by hand from LEN on: a blank for a long packet, 'G' for sequence 39, the type, then 95
    // and 0 as the length. 95 * 95 + 0 = 9025 covers 9022 data characters and three of check.
    std::vector<unsigned char> f = bytes(" GD\x7f ");
    unsigned char h[3];
    // The header check covers the five characters so far. It has to be in place before the block
    // check is computed, since that runs over everything from LEN to the end of the data.
    kermit_block_check(f.data(), 5, KCheck::one, h);
    f.push_back(h[0]);
    f.insert(f.end(), 9022, 'x');
    unsigned char c[3];
    kermit_block_check(f.data(), f.size(), KCheck::three, c);
    f.insert(f.end(), c, c + 3);
    auto frames = frames_of("\x01" + text(f) + "\r");
    ASSERT_EQ(frames.size(), 1u);
    KPacket p;
    ASSERT_EQ(kermit_decode_frame(frames[0], KCheck::three, p), KDecode::ok);
    EXPECT_EQ(p.data.size(), 9022u);
}

// ---- The data field

const KQuoting PLAIN{'#', 0, 0};
// A zero in the second or third place turns off eighth-bit or repeat prefixing. A fourth value,
// where given, sets cautious.
const KQuoting EIGHT{'#', '&', 0};
const KQuoting REPEAT{'#', 0, '~'};
const KQuoting ALL{'#', '&', '~'};

struct FieldCase {
    const char* name;
    KQuoting q;
    std::string data;
    std::string field;
};

// A prefixed control character is sent with bit 6 flipped: 0x01 as 'A', DEL as '?'. A repeat count
// is sent as count + 32 and ends at 94, so 200 splits into 94, 94 and 12, written '~', '~' and
// ','. Prefixes stack in the order repeat, eighth bit, control: three 0x81 become "~#&#A". A pair
// is counted only if that makes the field no longer: "aa" would grow to three characters, while
// two controls take four either way. The last case gives its length because its data starts with a
// NUL.
const FieldCase FIELD_CASES[] = {
    {"Printable", PLAIN, "Az 9", "Az 9"},
    {"Control", PLAIN, "\x01\r", "#A#M"},
    {"Delete", PLAIN, "\x7f", "#?"},
    {"PrefixItself", PLAIN, "#", "##"},
    {"EighthBitControlWithoutPrefixing", PLAIN, "\x81", "#\xc1"},
    {"EighthBitControlPrefixed", EIGHT, "\x81", "&#A"},
    {"EighthBitPrefixed", EIGHT, "\xc1", "&A"},
    {"EighthBitPrefixCharacter", EIGHT, "&", "#&"},
    {"AmpersandWithoutEighthBitPrefixing", PLAIN, "&", "&"},
    {"RunOfFour", REPEAT, "aaaa", "~$a"},
    {"PairOfPrintablesStays", REPEAT, "aa", "aa"},
    {"PairOfControlsCounted", REPEAT, "\x01\x01", "~\"#A"},
    {"RepeatPrefixCharacter", REPEAT, "~", "#~"},
    {"LongRunSplit", REPEAT, std::string(200, 'x'), "~~x~~x~,x"},
    {"Everything", ALL, "\x81\x81\x81~&#", "~#&#A#~#&##"},
    {"CautiousLeavesMostControls", KQuoting{'#', 0, 0, true}, "\x02\t\x1b\x9b", "\x02\t\x1b\x9b"},
    {"CautiousKeepsTheFew", KQuoting{'#', 0, 0, true},
     std::string("\0\x01\r\x11\x13\x7f\xff\x81", 8), "#@#A#M#Q#S#?#\xbf#\xc1"},
};

class KermitField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(KermitField, EncodesAndDecodesBack) {
    const FieldCase& c = GetParam();
    std::vector<unsigned char> field;
    std::vector<unsigned char> in = bytes(c.data);
    // The limit of 1000 is far above what any case needs, so the whole input must be taken in one
    // call; the result is the number of input bytes used.
    EXPECT_EQ(kermit_encode_data(c.q, in.data(), in.size(), 1000, field), in.size());
    EXPECT_EQ(text(field), c.field);
    std::vector<unsigned char> back;
    EXPECT_TRUE(kermit_decode_data(c.q, field.data(), field.size(), back));
    EXPECT_EQ(text(back), c.data);
}

INSTANTIATE_TEST_SUITE_P(Cases, KermitField, ::testing::ValuesIn(FIELD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KermitField, EveryByteValueBackUnderEveryQuoting) {
    // Each value comes once in the first round, as a pair in the second and as three in the last,
    // so single bytes and runs both occur.
    std::vector<unsigned char> all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            all.insert(all.end(), static_cast<std::size_t>(round + 1),
                       static_cast<unsigned char>(b));
    for (const KQuoting& q : {PLAIN, EIGHT, REPEAT, ALL, KQuoting{'#', '&', '~', true}}) {
        std::vector<unsigned char> back;
        std::size_t at = 0;
        // Fields of at most 40 characters: no unit is ever split.
        while (at < all.size()) {
            std::vector<unsigned char> field;
            // Takes as much input as fits into 40 characters and says how much that was. The check
            // for zero below keeps the loop from running for ever.
            std::size_t n = kermit_encode_data(q, all.data() + at, all.size() - at, 40, field);
            ASSERT_GT(n, 0u);
            ASSERT_LE(field.size(), 40u);
            for (unsigned char c : field) {
                // Cautious quoting leaves most controls bare, so the printable range holds only
                // without it. The eighth bit is masked off because, with no prefix for it, 0x81
                // goes out as '#' and 0xC1.
                if (!q.cautious) {
                    ASSERT_GE(c & 0x7F, 32);
                    ASSERT_NE(c & 0x7F, 127);
                }
                ASSERT_NE(c & 0x7F, 1);  // never a mark inside a packet
                if (q.qbin) {
                    // With an eighth-bit prefix in use the field has to pass a 7-bit line.
                    ASSERT_LT(c, 0x80);
                }
            }
            // Decoding appends, so back grows field by field until it can be compared with the
            // whole input.
            ASSERT_TRUE(kermit_decode_data(q, field.data(), field.size(), back));
            at += n;
        }
        EXPECT_EQ(back, all);
    }
}

TEST(KermitField, FieldEndingInsideAPrefixIsRefused) {
    std::vector<unsigned char> out;
    // In turn these lack the controlled character, the count, the counted character and the
    // character that gets the eighth bit.
    for (const std::string f : {"#", "~", "~$", "&"}) {
        std::vector<unsigned char> v = bytes(f);
        EXPECT_FALSE(kermit_decode_data(ALL, v.data(), v.size(), out)) << f;
    }
}

// ---- The Send-Init

TEST(KermitInit, FieldsOfPeers) {
    // By position: '~' is 94, '/' is 15, and '@' with bit 6 flipped is NUL. The capabilities '^'
    // are 62, which includes the bits 2 for long packets, 4 for windows and 8 for attributes. '>'
    // is a window of 30, and "J)" gives 42 * 95 + 9 = 3999.
    KInit ck = kermit_init_parse(bytes("~/ @-#Y3~^>J)0___F\"U1@"));
    EXPECT_EQ(ck.maxl, 94);
    EXPECT_EQ(ck.time, 15);
    EXPECT_EQ(ck.npad, 0);
    EXPECT_EQ(ck.padc, 0);
    EXPECT_EQ(ck.eol, '\r');
    EXPECT_EQ(ck.qctl, '#');
    EXPECT_EQ(ck.qbin, 'Y');
    EXPECT_EQ(ck.chkt, 3);
    EXPECT_EQ(ck.rept, '~');
    EXPECT_TRUE(ck.long_packets);
    EXPECT_TRUE(ck.windows);
    EXPECT_TRUE(ck.attributes);
    EXPECT_EQ(ck.window, 30);
    EXPECT_EQ(ck.maxlx, 3999);

    // Here the capabilities are '*', 10 = 8 + 2: attributes and long packets but no windows. "J*"
    // gives 42 * 95 + 10 = 4000.
    KInit gk = kermit_init_parse(bytes("~' @-#Y3~*!J*0+++N\"U1A"));
    EXPECT_TRUE(gk.long_packets);
    EXPECT_FALSE(gk.windows);
    EXPECT_EQ(gk.window, 1);
    EXPECT_EQ(gk.maxlx, 4000);

    // Nothing at all: the protocol's defaults.
    KInit none = kermit_init_parse({});
    EXPECT_EQ(none.maxl, 80);
    EXPECT_EQ(none.chkt, 1);
    EXPECT_EQ(none.qbin, 'N');
    EXPECT_EQ(none.rept, ' ');
    EXPECT_FALSE(none.long_packets);
}

TEST(KermitInit, OwnFieldsBackAsSent) {
    KInit k;
    k.maxl = 90;
    k.time = 7;
    k.npad = 2;
    k.padc = 0x7F;
    k.eol = '\n';
    k.qbin = '&';
    k.chkt = 2;
    k.rept = '~';
    k.long_packets = k.windows = k.attributes = true;
    k.window = 31;
    // 94 * 95 + 94, the most that two length characters can state without using DEL.
    k.maxlx = 9024;
    KInit back = kermit_init_parse(kermit_init_encode(k));
    EXPECT_EQ(back.maxl, 90);
    EXPECT_EQ(back.time, 7);
    EXPECT_EQ(back.npad, 2);
    EXPECT_EQ(back.padc, 0x7F);
    EXPECT_EQ(back.eol, '\n');
    EXPECT_EQ(back.qbin, '&');
    EXPECT_EQ(back.chkt, 2);
    EXPECT_EQ(back.rept, '~');
    EXPECT_TRUE(back.long_packets && back.windows && back.attributes);
    EXPECT_EQ(back.window, 31);
    EXPECT_EQ(back.maxlx, 9024);
}

struct AgreeCase {
    const char* name;
    // 'Y' is willing to prefix if asked, 'N' refuses, and any other character asks for itself as
    // the prefix. An expected 0 means that no prefix is used.
    unsigned char qbin_a, qbin_b, expect_qbin;
    int chkt_a, chkt_b;
    KCheck expect_check;
    unsigned char rept_b, expect_rept;
};

// Prefixing needs one side to ask and the other to ask alike or be willing; two willing sides
// leave it off. Differing check types fall back to type 1, not to the lower of the two, and
// differing repeat prefixes turn repeat counts off.
const AgreeCase AGREE_CASES[] = {
    {"WillingMeetsAsking", 'Y', '&', '&', 3, 3, KCheck::three, '~', '~'},
    {"AskingMeetsWilling", '&', 'Y', '&', 3, 1, KCheck::one, ' ', 0},
    {"BothWilling", 'Y', 'Y', 0, 2, 2, KCheck::two, '~', '~'},
    {"RefusingMeetsAsking", '&', 'N', 0, 1, 3, KCheck::one, '%', 0},
    {"SamePrefix", '&', '&', '&', 3, 3, KCheck::three, '~', '~'},
};

class KermitAgree : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(KermitAgree, BothSidesComeToTheSame) {
    const AgreeCase& c = GetParam();
    KInit a, b;
    a.qbin = c.qbin_a;
    b.qbin = c.qbin_b;
    a.chkt = c.chkt_a;
    b.chkt = c.chkt_b;
    a.rept = '~';
    b.rept = c.rept_b;
    // Each side works out the agreement alone from the same two Send-Inits, so both orders must
    // match. What a sends with, x.out, has to be what b decodes with, y.in.
    KAgreed x = kermit_agree(a, b), y = kermit_agree(b, a);
    EXPECT_EQ(x.out.qbin, c.expect_qbin);
    EXPECT_EQ(y.out.qbin, c.expect_qbin);
    EXPECT_EQ(x.check, c.expect_check);
    EXPECT_EQ(y.check, c.expect_check);
    EXPECT_EQ(x.out.rept, c.expect_rept);
    EXPECT_EQ(y.in.rept, c.expect_rept);
}

INSTANTIATE_TEST_SUITE_P(Cases, KermitAgree, ::testing::ValuesIn(AGREE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KermitInit, LongPacketsAndWindowsOnlyWhenBothOffer) {
    KInit mine;
    mine.long_packets = mine.windows = true;
    mine.window = 31;
    mine.maxlx = 9024;
    KInit theirs;
    theirs.maxl = 90;
    theirs.window = 8;
    theirs.maxlx = 4000;
    // Their window of 8 and length of 4000 are set but not offered by the flags, so they must not
    // count: the normal length of 90 and a window of 1 apply.
    KAgreed plain = kermit_agree(mine, theirs);
    EXPECT_FALSE(plain.long_packets);
    EXPECT_EQ(plain.send_max, 90u);
    EXPECT_EQ(plain.window, 1);
    theirs.long_packets = theirs.windows = true;
    // Once both offer, the smaller value wins: 4000 against 9024, and 8 against 31.
    KAgreed both = kermit_agree(mine, theirs);
    EXPECT_TRUE(both.long_packets);
    EXPECT_EQ(both.send_max, 4000u);
    EXPECT_EQ(both.window, 8);
}

TEST(KermitInit, ReceiverAnswersWhatTheSenderAsked) {
    KInit own;
    own.qbin = 'Y';
    own.chkt = 3;
    own.rept = '~';
    KInit sender;
    sender.qbin = '&';
    sender.chkt = 2;
    sender.rept = '~';
    // The answer takes over the sender's check type 2. Had it kept its own 3, the two would differ
    // and the agreement would drop to type 1.
    KInit answer = kermit_answer_init(own, sender);
    EXPECT_EQ(answer.chkt, 2);
    EXPECT_EQ(answer.qbin, 'Y');
    EXPECT_EQ(kermit_agree(answer, sender).out.qbin, '&');
    // On a 7-bit line the receiver asks for the prefix itself.
    own.qbin = '&';
    sender.qbin = 'Y';
    EXPECT_EQ(kermit_agree(kermit_answer_init(own, sender), sender).out.qbin, '&');
}

// ---- Terminal mode's watch

TEST(KermitAutoStart, SendInitAndNakHeadsAreSeenAmongOtherBytes) {
    struct Case {
        std::string bytes;
        KAutoStart last;
    };
    // The NAK is complete: '#' is 3, the blank is sequence 0, and 35 + 32 + 78 = 145 folds to 19,
    // sent as '3'. In the last case 0x1F lies below the blank, the lowest character that can state
    // a number.
    const Case cases[] = {
        {"hello \x01"
         "9 S~/ @-",
         KAutoStart::far_sends},                       // a sender's Send-Init
        {"\x01\x01# N3\r", KAutoStart::far_receives},  // a receiver's NAK, after a stray MARK
        {"\x01# Y", KAutoStart::none},                 // an acknowledgement starts nothing
        {"\x01#!S", KAutoStart::none},                 // sequence 1: no Send-Init
        {"\x01\x1f S", KAutoStart::none},              // no length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The watch keeps its place between bytes, so a head begun in one case could otherwise be
        // finished by the next.
        kermit_autostart_reset();
        KAutoStart seen = KAutoStart::none;
        for (unsigned char b : c.bytes) {
            KAutoStart k = kermit_autostart_feed(b);
            // The report comes at a single byte and later bytes may answer none, so the last real
            // report is kept.
            if (k != KAutoStart::none) seen = k;
        }
        EXPECT_EQ(seen, c.last);
    }
}

// ---- Attributes

TEST(KermitAttributes, LengthAndTimeBack) {
    std::string a = kermit_attributes_encode(100000, 1500000000);
    KAttributes back = kermit_attributes_parse(a);
    EXPECT_TRUE(back.has_length && back.exact);
    EXPECT_EQ(back.length, 100000u);
    EXPECT_TRUE(back.has_mtime);
    EXPECT_EQ(back.mtime, 1500000000);
}

TEST(KermitAttributes, PeersFormsAndJunk) {
    // Only the length in K: a length, not exact.
    KAttributes k = kermit_attributes_parse("!\"12");
    EXPECT_TRUE(k.has_length);
    EXPECT_FALSE(k.exact);
    EXPECT_EQ(k.length, 12u * 1024);
    // Unknown tags passed over; a length that runs past the end ends the parse.
    KAttributes j = kermit_attributes_parse(".\"U11\"64#~~~");
    EXPECT_TRUE(j.exact);
    EXPECT_EQ(j.length, 64u);
    EXPECT_FALSE(j.has_mtime);
    // A value that is not all digits gives no length at all, rather than the 12 it starts with.
    EXPECT_FALSE(kermit_attributes_parse("1$12x4").has_length);
    // Eight digits of the right form, but month 13 and day 99 do not exist.
    EXPECT_FALSE(kermit_attributes_parse("#(20271399").has_mtime);
}

}  // namespace
}  // namespace zek
