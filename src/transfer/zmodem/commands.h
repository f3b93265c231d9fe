// sz and rz, the ZMODEM commands, and the start of a receive from terminal
// mode when the far end begins a ZMODEM send.
#pragma once

#include <cstddef>

namespace zek {

int cmd_sz(int argc, char** argv);
int cmd_rz(int argc, char** argv);

// What a received byte in terminal mode completed.
enum class ZAutoStart { none, far_sends, far_receives };

// What the watch makes of one received byte of terminal mode: the header
// start it completes, if any; how many bytes it held before are to be shown
// now, ahead of this one (zm_autostart_released() gives them); and whether
// the byte itself is shown. A byte that may begin a header is held until
// the next tells; the bytes of a header that starts a session, and the rest
// of a ZRINIT's header, are never shown.
struct ZWatchStep {
    ZAutoStart start = ZAutoStart::none;
    std::size_t released = 0;
    bool shown = true;
};

// Watches terminal mode's received bytes for the start of a ZMODEM hex
// header of ZRQINIT (the far end sends) or ZRINIT (the far end waits for a
// send).
ZWatchStep zm_autostart_step(int byte);
// The bytes that the last step or release gave out to be shown.
const unsigned char* zm_autostart_released();
// Before terminal mode sleeps: held pads are given out to be shown, so that
// a '*' that ends what came is not kept off the screen (the watch still
// counts them towards a header). The count.
std::size_t zm_autostart_release_pads();
// As terminal mode ends: everything held is given out, and the watch
// starts afresh. The count.
std::size_t zm_autostart_release_all();
// Runs the receive that the far end's ZRQINIT asked for, with the settings'
// resume and overwrite, and prints its summary line.
void zm_autostart_receive();
// Forgets a part of a header seen so far: for tests.
void zm_autostart_reset();

}  // namespace zek
