// What the ZMODEM sender and receiver share on the line: the buffered input
// with its timeout and the stop key, the encoded output sent in large pieces,
// and the cancel sequence.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "serial/carrier_watch.h"
#include "transfer/zmodem/frames.h"

namespace zek {

constexpr int ZM_HEADER_TICKS = 100;  // ticks a header may take to come (10 s)
constexpr int ZM_ERRORS_MAX = 20;     // errors in one file before giving up

// The line as a ZInput: a read waits `ticks` transfer ticks at most, and
// ends early on the stop key at an interactive keyboard. Once the far end
// is watched and has gone ("Carrier lost" shown), every read ends at once
// as the stop key ends it.
class ZLineInput : public ZInput {
  public:
    int ticks = ZM_HEADER_TICKS;
    // When not 0, a read waits until then instead of for `ticks`: an
    // exchange whose stray headers must not stretch its timeout.
    Micros deadline = 0;
    // False: a wait does not look at the keyboard (keys stay queued).
    bool watch_keys = true;
    // Watches the carrier from now on: a session's start.
    void watch_line();
    bool carrier_lost() const { return carrier_.lost; }
    // True once the far end has gone: its carrier lost, or a departure the
    // line counted since the watch began (a far end closed and opened again
    // by another program between two looks), which shows "Carrier lost".
    bool far_end_gone();

  protected:
    long fill(unsigned char* buf, std::size_t max, bool wait) override;

  private:
    CarrierWatch carrier_;     // the far end's carrier, once the session watches it
    unsigned departures_ = 0;  // the line's count of departures when the watch began
};

// One side of a session on the line.
struct ZLink {
    ZLineInput in;
    ZOutput out;
    bool crc32 = false;  // binary headers and subpackets carry CRC-32
    // Sends what `out` holds.
    void send();
    void hex(const ZHeader& h);
    void bin(const ZHeader& h);
    // The cancel sequence: CANs, then backspaces over them on a terminal.
    void cancel();
};

// True when the stop key is waiting at an interactive keyboard (looked at
// without waiting).
bool zm_stop_key();

// The moment `ticks` transfer ticks from now, for ZLineInput::deadline.
Micros zm_ticks_from_now(int ticks);

}  // namespace zek
