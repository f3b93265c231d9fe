// The POSIX services of the platform seam.
#pragma once

namespace zek {

// Installs the real keyboard, screen, clock and process, with the terminal in
// raw mode and the signals set up. The line is opened separately
// (platform/line_open.h). With `plain_lines` the screen writes plain lines
// (no CR, no controls), as a log or the journal wants them.
void install_posix_platform(bool plain_lines = false);

}  // namespace zek
