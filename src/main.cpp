// zek: a serial communications program. main only sets up the host and
// starts the shell; --help, --version, --add-caller and a faulty command
// line are answered before either.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/history.h"
#include "console/output.h"
#include "host/add_caller.h"
#include "host/login.h"
#include "platform/files.h"
#include "platform/line_open.h"
#include "platform/line_word.h"
#include "platform/platform.h"
#include "platform/posix.h"
#include "platform/serve_line.h"
#include "platform/state_file.h"
#include "serial/driver.h"
#include "shell/options.h"
#include "shell/startup.h"

namespace {

int usage_fault(const std::string& fault) {
    std::fprintf(stderr, "zek: %s\n%s\nTry 'zek --help' for more.\n", fault.c_str(),
                 zek::USAGE_LINE);
    return 2;
}

// The line of this run: the call on standard input and output with --serve,
// else the one the command line names, else ZEK_COM1's. A line the user
// named that cannot be had, or a speed it cannot take, ends the start.
std::string open_the_line(const zek::CommandLine& command) {
    std::string report;
    if (command.serve != zek::ServeMode::off) {
        if (!zek::open_serve_line(command.serve == zek::ServeMode::telnet, report)) {
            zek::err_printf("%s", report.c_str());
            zek::process().exit(1);
        }
        return report;
    }
    const char* com1 = std::getenv("ZEK_COM1");
    report = zek::open_line(!command.line.empty() ? command.line : com1 ? com1 : "");
    if (zek::line_open_fault()) {
        zek::err_printf("%s", report.c_str());
        zek::process().exit(1);
    }
    if (command.baud != 0 && !zek::mdm_set_baud(command.baud)) {
        zek::err_printf("%sThe line cannot take the speed %u\n", report.c_str(), command.baud);
        zek::process().exit(1);
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--add-caller") == 0)
        return zek::add_caller_main(argc - 2, argv + 2);
    zek::CommandLine command = zek::parse_command_line(argc, argv, zek::names_line);
    if (command.help || command.version) {
        std::fputs(command.help ? zek::help_text() : zek::version_text(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!command.fault.empty()) return usage_fault(command.fault);
    // A drive mapping that would confine less than it says ends the start.
    std::string drives_fault;
    if (!zek::drives_mapping_valid(std::getenv("ZEK_DRIVES"), drives_fault)) {
        std::fprintf(stderr, "%s\n", drives_fault.c_str());
        return 1;
    }
    zek::install_posix_platform(command.serve != zek::ServeMode::off);
    zek::history_use_file(zek::history_file_path());
    std::string report = open_the_line(command);
    // Behind OpenSSH the service may already know who calls (see host/login.h).
    const char* known = std::getenv("ZEK_CALLER");
    if (command.serve != zek::ServeMode::off && known) zek::set_known_caller(known);
    zek::use_command_line(command);
    zek::shell_main(argc, argv, report);
}
