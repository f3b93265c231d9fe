// The POSIX services of the platform seam.
#pragma once

namespace zek {

// Installs the real keyboard, screen, clock and process, with the terminal in
// raw mode and the signals set up. The line is opened separately
// (platform/line_open.h).
void install_posix_platform();

}  // namespace zek
