// The program's tuning settings: one copy for the whole run, defaults at start,
// changed only by the set command.
#pragma once

#include <cstdint>

namespace zek {

// How terminal mode shows what arrives: control characters and escapes in
// caret form, the screen sequences a remote shell needs passed through, or
// every byte in hex, 16 to a line with their printable characters beside.
enum class TermDisplay { caret, pass, hex };
// The time terminal mode writes before each received line, on the screen
// and in the log: none, the local time, the time since the line before, or
// an ISO 8601 time with its zone.
enum class Timestamps { off, time, delta, iso };
// What Enter sends in terminal mode.
enum class EnterSends { cr, lf, crlf };
// How terminal mode shows a received carriage return.
enum class ReceivedCr { cr, crlf };

// The block size senders use once the receiver asks for CRC.
enum class BlockChoice {
    automatic,  // 1K in batch mode, 128 bytes for named files
    small,      // always 128 bytes
    large,      // always 1K
};

// What the XMODEM receivers ask the sender for first.
enum class CrcAsk {
    automatic,  // CRC-16 in a batch (a few short tries, then NAK), the checksum for named files
    off,        // the checksum (NAK) always
    on,         // CRC-16 first always (three tries, then NAK)
};

// How a transfer shows its progress.
enum class ProgressStyle {
    marks,  // a mark per block, lines of 50
    line,   // one line of bytes, rate and time left, and a closing summary
};

struct Settings {
    std::uint16_t pause = 1150;  // calibration of every scaled wait; never 0
    std::int16_t pace = 0;       // pacing turns after each character mirrored to the modem
    int stop_key = 31;           // the stop key (Ctrl-_)
    int rxwait_char = -1;        // character rxwait waits for when given none; -1 off
    int view_on = 0;             // show the bytes of a transfer
    int view_ascii = 0;          // that display in ASCII (1) or hex (0)
    TermDisplay display = TermDisplay::caret;  // terminal mode's display
    Timestamps timestamps = Timestamps::off;   // what terminal mode writes before a received line
    bool local_echo = false;                   // terminal mode shows the keys it sends
    EnterSends enter = EnterSends::cr;         // what Enter sends in terminal mode
    ReceivedCr rx_cr = ReceivedCr::cr;         // a received CR shown as CR or as CR LF
    bool zm_autostart = true;   // terminal mode starts a ZMODEM receive on the far end's ZRQINIT
    bool zm_resume = false;     // rz continues a file that holds a prefix of the incoming one
    bool zm_overwrite = false;  // rz replaces an existing file instead of skipping it
    CrcAsk crc = CrcAsk::automatic;                 // what receivers ask for first
    BlockChoice block = BlockChoice::automatic;     // sender's block size with CRC
    ProgressStyle progress = ProgressStyle::marks;  // progress of a transfer
    bool reconnect = true;      // a device line whose device goes away waits for its return
    bool open_host = false;     // host mode without logins also on a line open to the network
    std::uint16_t in_map = 0;   // byte maps of what terminal mode receives (core/byte_maps.h)
    std::uint16_t out_map = 0;  // byte maps of the keys terminal mode sends
    std::uint16_t tx_char_delay_ms = 0;  // terminal mode waits this long after each key sent
    std::uint16_t tx_line_delay_ms = 0;  // and this long after each line end sent
};

Settings& settings();

}  // namespace zek
