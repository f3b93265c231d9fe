#include "console/durations.h"

#include "serial/settings.h"

namespace zek {

Micros scaled_duration(Micros unit, long count) {
    // 128-bit to keep a large pause times a large count exact.
    __int128 length = static_cast<__int128>(unit) * count * settings().pause / PAUSE_REFERENCE;
    return static_cast<Micros>(length);
}

void sleep_for(Micros duration) {
    if (duration <= 0) return;
    Micros deadline = clock().now() + duration;
    while (clock().now() < deadline) clock().wait(0, deadline);
}

}  // namespace zek
