// Signals: SIGINT, SIGPIPE and SIGXFSZ ignored; SIGTERM and SIGHUP only noted, through a
// pipe that every wait sleeps on, so the program ends from its own loop;
// SIGWINCH noted the same way, for terminal mode to pass the new size on. A
// fatal signal (a fault, an abort) restores the terminal before it ends it.
#pragma once

namespace zek {

void signals_install();
// The read end of the pipe that a noted signal makes readable, or -1.
int signals_wake_fd();
// True once SIGTERM or SIGHUP came; drains the pipe.
bool signals_take_termination();
// Empties the pipe after a wait it woke; what came stays noted.
void signals_drain();
// True once the terminal's size changed (SIGWINCH) since the last call.
bool signals_take_resize();
// What a noted SIGTERM or SIGHUP does: the program ends as every way out
// does (its exit hook first), from its own code, never from the handler.
// Called from three places: the one sleep (host_wait.h), which every wait
// uses; the keyboard's look, which a flood on the line keeps the program
// from waiting; and line output that runs without a wait
// (line_check_termination).
void act_on_termination();

}  // namespace zek
