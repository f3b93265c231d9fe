// Terminal mode's watch for a ZMODEM start, fed whatever a far end may send.
// Every byte comes out on the screen once and in order, except the bytes of
// a header start it recognised (and a ZRINIT header's tail after it): with
// no start recognised, what is shown is exactly what came, once what it
// held is let go at the end.
#include <string>

#include "support.h"
#include "transfer/zmodem/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zek;
    zm_autostart_reset();
    std::string shown;
    bool started = false;
    for (std::size_t i = 0; i < size; ++i) {
        ZWatchStep step = zm_autostart_step(data[i]);
        if (step.released > 6) fuzz::fail("more released than a header start holds");
        shown.append(reinterpret_cast<const char*>(zm_autostart_released()), step.released);
        if (step.shown) shown += static_cast<char>(data[i]);
        if (step.start != ZAutoStart::none) started = true;
        if (data[i] == 0 && i % 7 == 0) {  // now and then a sleep, as terminal mode has
            std::size_t n = zm_autostart_release_pads();
            shown.append(reinterpret_cast<const char*>(zm_autostart_released()), n);
        }
    }
    std::size_t n = zm_autostart_release_all();
    shown.append(reinterpret_cast<const char*>(zm_autostart_released()), n);
    if (shown.size() > size) fuzz::fail("more shown than came");
    if (!started && shown != std::string(reinterpret_cast<const char*>(data), size))
        fuzz::fail("bytes lost or moved without a header start");
    return 0;
}
