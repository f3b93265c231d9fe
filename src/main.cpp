// zek: a serial communications program. main only sets up the host and
// starts the shell.
#include <cstdlib>

#include "platform/posix.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    zek::install_posix_platform();
    const char* com1 = std::getenv("ZEK_COM1");
    std::string report = zek::open_line(com1 ? com1 : "");
    zek::shell_main(argc, argv, report);
}
