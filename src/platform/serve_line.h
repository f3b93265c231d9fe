// The line of `zek --serve`: the one call on the program's standard input
// and output, as systemd (StandardInput=socket) or inetd hands it over, or a
// pipe pair. The connection is moved off descriptors 0 and 1 at once, which
// then read /dev/null and write to standard error, so that nothing else in
// the program (the keyboard, the screen, a program run by dos) reaches it.
// DCD is on while the far end is there; dropping DTR hangs up.
#pragma once

#include <string>

namespace zek {

// Takes the connection and installs its line, speaking telnet as the
// answering end unless `telnet` is false. Returns the report for the error
// stream; false with the report saying why when there is no connection.
bool open_serve_line(bool telnet, std::string& report);

}  // namespace zek
