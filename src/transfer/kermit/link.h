// One side of a Kermit transfer on the line: packets out with the agreed
// check, padding and end of line; packets in with a timeout, the stop key
// and the far end's carrier watched.
#pragma once

#include <string>
#include <vector>

#include "serial/carrier_watch.h"
#include "transfer/kermit/init.h"
#include "transfer/kermit/packet.h"

namespace zek {

constexpr int KERMIT_RETRIES = 10;  // tries of one packet before giving up

enum class KRead {
    packet,   // a packet arrived whole
    bad,      // a frame arrived damaged
    timeout,  // nothing whole came in time
    stopped,  // the stop key
    lost,     // the far end has gone
};

class KLink {
  public:
    // The watch of the carrier starts; the agreement is the protocol's default.
    void begin();
    // Encodes and sends a packet; it is kept for a resend.
    void send(const KPacket& p);
    // A packet whose data is `text`, encoded.
    void send_text(unsigned char type, int seq, const std::string& text);
    // An error packet with `message`; the end of the transfer.
    void send_error(int seq, const std::string& message);
    void resend();
    // After an error packet: takes what the far end still sends until it
    // has been quiet for half a second (scaled), three seconds at most, and
    // answers each packet that completes with the error packet again. A far
    // end that was writing when the first came (and threw its input away
    // after) hears it once it listens.
    void discard_until_quiet();
    // The packet last sent, as it went out; `write` sends such bytes again.
    const std::vector<unsigned char>& last_sent() const { return out_; }
    void write(const std::vector<unsigned char>& bytes);
    // The next packet within `seconds` (scaled as every transfer wait).
    KRead read(KPacket& p, int seconds);
    // The bytes of the frame last read are from a parity line.
    bool parity_seen() const { return parity_; }

    KAgreed agreed;      // what is in use now
    bool strip = false;  // the line has 7 data bits

  private:
    bool next_byte(unsigned char& c, long long deadline, KRead& why);
    KFrameReader reader_;
    CarrierWatch carrier_;
    std::vector<unsigned char> out_;  // the packet last sent, as sent
    unsigned char in_[8192];          // bytes taken from the driver
    std::size_t in_at_ = 0, in_used_ = 0;
    bool parity_ = false;
};

// True when the stop key waits at an interactive keyboard.
bool kermit_stop_key();

}  // namespace zek
