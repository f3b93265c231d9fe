// sz and rz, the ZMODEM commands, and the start of a receive from terminal
// mode when the far end begins a ZMODEM send.
#pragma once

namespace zek {

int cmd_sz(int argc, char** argv);
int cmd_rz(int argc, char** argv);

// What a received byte in terminal mode completed.
enum class ZAutoStart { none, far_sends, far_receives };

// Watches terminal mode's received bytes for the start of a ZMODEM header
// of ZRQINIT (the far end sends) or ZRINIT (the far end waits for a send).
ZAutoStart zm_autostart_feed(int byte);
// Runs the receive that the far end's ZRQINIT asked for, with the settings'
// resume and overwrite, and prints its summary line.
void zm_autostart_receive();
// Forgets a part of a header seen so far: for tests.
void zm_autostart_reset();

}  // namespace zek
