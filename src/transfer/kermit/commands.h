// sk and rk, the Kermit commands, and the start of a receive from terminal
// mode when the far end begins a Kermit send.
#pragma once

namespace zek {

int cmd_sk(int argc, char** argv);
int cmd_rk(int argc, char** argv);

// What a received byte in terminal mode completed: the head (MARK, a
// length, sequence 0) of a Send-Init (the far end sends) or of a NAK (a
// receiver waiting for one).
enum class KAutoStart { none, far_sends, far_receives };
KAutoStart kermit_autostart_feed(int byte);
// Runs the receive that the far end's Send-Init began, and prints its
// summary line.
void kermit_autostart_receive();
// Forgets a part of a head seen so far: for tests.
void kermit_autostart_reset();

}  // namespace zek
