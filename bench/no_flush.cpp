// An LD_PRELOAD library for the bench's lrzsz references: tcflush and the
// TCFLSH ioctl do nothing. lrzsz empties its input after each ACK and its
// output at its end; on a pseudo-terminal that throws away bytes already
// sent (a block, or the closing "OO"), and the run then waits out a timeout
// that measures lrzsz's flush, not the transfer.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdarg>

extern "C" int tcflush(int, int) { return 0; }

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == TCFLSH) return 0;
    using Ioctl = int (*)(int, unsigned long, ...);
    static Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}
