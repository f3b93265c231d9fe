// zek: a serial communications program. main only sets up the host and
// starts the shell; --help, --version and --add-caller are answered before either.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/history.h"
#include "console/output.h"
#include "host/add_caller.h"
#include "platform/files.h"
#include "platform/line_open.h"
#include "platform/posix.h"
#include "platform/state_file.h"
#include "shell/options.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--add-caller") == 0)
        return zek::add_caller_main(argc - 2, argv + 2);
    if (const char* text = zek::information_request(argc, argv)) {
        std::fputs(text, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A drive mapping that would confine less than it says ends the start.
    std::string drives_fault;
    if (!zek::drives_mapping_valid(std::getenv("ZEK_DRIVES"), drives_fault)) {
        std::fprintf(stderr, "%s\n", drives_fault.c_str());
        return 1;
    }
    zek::install_posix_platform();
    zek::history_use_file(zek::history_file_path());
    const char* com1 = std::getenv("ZEK_COM1");
    std::string report = zek::open_line(com1 ? com1 : "");
    if (zek::line_open_fault()) {
        zek::err_printf("%s", report.c_str());
        zek::process().exit(1);
    }
    zek::shell_main(argc, argv, report);
}
