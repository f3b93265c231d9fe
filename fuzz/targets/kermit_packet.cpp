// The Kermit packet decoder, fed what a far end may send. The first byte
// chooses the block check (bits 0-1), a 7-bit line (bit 2) and the prefixes
// in use (bits 3-4: eighth-bit, repeat; bit 5: only a few controls
// prefixed). Every frame the reader completes is decoded; a packet that
// decodes must encode back to a frame that decodes to the same packet, and
// its data field, once turned into bytes, must encode into a field that
// gives the same bytes again.
#include "support.h"
#include "transfer/kermit/encoding.h"
#include "transfer/kermit/packet.h"

namespace {

using namespace zek;

void round_trip(const KPacket& p, KCheck check) {
    std::vector<unsigned char> wire;
    kermit_encode_packet(p, check, 0, 0, '\r', wire);
    KFrameReader again;
    bool done = false;
    for (unsigned char c : wire) done = again.feed(c) || done;
    if (!done) fuzz::fail("an encoded packet was not read back as a frame");
    KPacket back;
    if (kermit_decode_frame(again.frame(), check, back) != KDecode::ok)
        fuzz::fail("an encoded packet did not decode");
    if (back.seq != p.seq || back.type != p.type || back.data != p.data)
        fuzz::fail("a packet changed on its way back");
}

void field_round_trip(const KQuoting& q, const std::vector<unsigned char>& field) {
    std::vector<unsigned char> bytes;
    kermit_decode_data(q, field.data(), field.size(), bytes);
    std::vector<unsigned char> back;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::vector<unsigned char> encoded;
        std::size_t n = kermit_encode_data(q, bytes.data() + at, bytes.size() - at, 90, encoded);
        if (n == 0) fuzz::fail("no byte fitted a field of 90");
        if (encoded.size() > 90) fuzz::fail("a field outgrew its room");
        if (!kermit_decode_data(q, encoded.data(), encoded.size(), back))
            fuzz::fail("an encoded field did not decode");
        at += n;
    }
    if (back != bytes) fuzz::fail("data changed on its way back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    unsigned setup = in.byte();
    KCheck check = static_cast<KCheck>(setup % 3 + 1);
    KQuoting q{'#', static_cast<unsigned char>(setup & 8 ? '&' : 0),
               static_cast<unsigned char>(setup & 16 ? '~' : 0), (setup & 32) != 0};
    std::string rest = in.rest();
    KFrameReader reader;
    reader.set_strip((setup & 4) != 0);
    for (unsigned char c : rest) {
        if (!reader.feed(c)) continue;
        if (reader.frame().size() > KERMIT_FRAME_MAX)
            fuzz::fail("a frame outgrew the longest packet");
        KPacket p;
        if (kermit_decode_frame(reader.frame(), check, p) != KDecode::ok) continue;
        if (p.seq < 0 || p.seq > 63) fuzz::fail("a sequence number out of range");
        round_trip(p, check);
        field_round_trip(q, p.data);
    }
    return 0;
}
