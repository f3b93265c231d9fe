// Noticing that the far end has gone: a carrier that was seen on and then
// stays off, with no byte, for a short grace. Transfers and terminal mode
// watch the line this one way.
#pragma once

#include "platform/platform.h"

namespace zek {

// The far end's last bytes may reach us a moment after it hung up (a
// pseudo-terminal passes them on late): the carrier must stay off this long,
// with no byte, before the far end counts as gone.
constexpr Micros CARRIER_LOST_GRACE_US = 100000;

// One watch of the line, kept by whoever watches.
struct CarrierWatch {
    bool seen = false;     // the carrier was on since the watch began: its loss counts
    bool off = false;      // since then it has been seen off, at off_since
    Micros off_since = 0;  // when it was first seen off
    bool lost = false;     // the far end has gone (until carrier_back says otherwise)
    bool away = false;     // the loss is the line's device itself gone (and waited for)
};

// A watch that starts now: a carrier on now counts as seen. A line without
// carrier (a plain cable) is never taken for lost.
CarrierWatch carrier_watch_begin();
// Looks at the carrier after a wait that brought no byte; true once the far
// end is gone, at once when the line's device has gone away. While the grace runs, `deadline` is
// cut to its end so that the caller looks again then.
bool carrier_gone(CarrierWatch& watch, Micros& deadline);
// After a loss: true (and the watch as at its beginning) once the carrier is
// on again, a far end that opened the line or a call that came back, or
// once a device that went away is back.
bool carrier_back(CarrierWatch& watch);

}  // namespace zek
