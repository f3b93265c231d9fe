// Signals: SIGINT, SIGPIPE and SIGXFSZ ignored; SIGTERM and SIGHUP only noted, through a
// pipe that every wait sleeps on, so the program ends from its own loop. A
// fatal signal (a fault, an abort) restores the terminal before it ends it.
#pragma once

namespace zek {

void signals_install();
// The read end of the pipe that a noted signal makes readable, or -1.
int signals_wake_fd();
// True once SIGTERM or SIGHUP came; drains the pipe.
bool signals_take_termination();
// The one place a noted SIGTERM or SIGHUP is acted on: the program ends as
// every way out does (its exit hook first), from its own code, never from the
// handler. Called by every wait and every look at the keyboard.
void act_on_termination();

}  // namespace zek
