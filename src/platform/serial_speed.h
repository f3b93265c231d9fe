// Line speeds by number rather than by termios name: the kernel's termios2
// interface, which takes any rate the port's driver can make.
#pragma once

namespace zek {

// Sets both speeds of the port at `fd` to `rate` (other settings kept);
// false when the kernel or the driver refuses.
bool set_arbitrary_speed(int fd, unsigned rate);

// The output speed of the port at `fd` in bits per second as the kernel
// holds it (what the driver really made); 0 when it cannot be read.
unsigned port_speed(int fd);

}  // namespace zek
