// The program's tuning settings: one copy for the whole run, defaults at start,
// changed only by the set command.
#pragma once

#include <cstdint>

namespace zek {

struct Settings {
    std::uint16_t pause = 1150;  // calibration of every scaled wait; never 0
    std::int16_t pace = 0;       // pacing turns after each character mirrored to the modem
    int stop_key = 31;           // the stop key (Ctrl-_)
    int rxwait_char = -1;        // character rxwait waits for when given none; -1 off
    int view_on = 0;             // show the bytes of a transfer
    int view_ascii = 0;          // that display in ASCII (1) or hex (0)
};

Settings& settings();

}  // namespace zek
