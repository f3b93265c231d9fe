// The one way the program notices that the far end has gone.
#include "serial/carrier_watch.h"

#include "serial/driver.h"

namespace zek {

CarrierWatch carrier_watch_begin() {
    CarrierWatch watch;
    watch.seen = mdm_carrier() != 0;
    return watch;
}

bool carrier_gone(CarrierWatch& watch, Micros& deadline) {
    if (watch.lost) return true;
    if (mdm_line_away()) {
        watch.lost = watch.away = true;
        return true;
    }
    if (mdm_carrier()) {
        watch.seen = true;
        watch.off = false;
        return false;
    }
    if (!watch.seen) return false;
    Micros now = clock().now();
    if (!watch.off) {
        watch.off = true;
        watch.off_since = now;
    }
    // The grace runs from the first look that found the carrier off, not from this one: off at
    // 1000000, a look at 1040000 cuts a later deadline to 1100000, and a look then reports the
    // loss.
    Micros gone_at = watch.off_since + CARRIER_LOST_GRACE_US;
    if (now < gone_at) {
        if (gone_at < deadline) deadline = gone_at;
        return false;
    }
    watch.lost = true;
    return true;
}

bool carrier_back(CarrierWatch& watch) {
    // After a device loss, the device's return is enough: the new watch starts with the carrier on
    // or off, as found.
    if (watch.away) {
        if (mdm_line_away()) return false;
        watch = carrier_watch_begin();
        return true;
    }
    if (!watch.lost || !mdm_carrier()) return false;
    watch = CarrierWatch{};
    watch.seen = true;
    return true;
}

}  // namespace zek
