#include "shell/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "core/resettable.h"

namespace zek {
namespace {
Options current;  // the counters of this run
const Resettable options_resets{[] { current = Options{}; }};

constexpr const char* USAGE =
    "Usage: zek [-dpr]... [SCRIPT [ARGUMENT]...]\n"
    "       zek --help | --version\n"
    "       zek --add-caller NAME [RIGHTS [ROOT]]\n"
    "\n"
    "A serial communications program: terminal mode, capture, XMODEM, YMODEM and\n"
    "ZMODEM transfers, call answering and a dial-in host, driven by a small\n"
    "command language.\n"
    "\n"
    "Options (letters in any case, combined as in -pr):\n"
    "  -p         a caller in host mode may also run the local-only commands\n"
    "  -r         a caller is refused the local-only and r-refused commands,\n"
    "             unless -p allows them\n"
    "  -d         accepted and counted; no effect\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --add-caller NAME [RIGHTS [ROOT]]\n"
    "             add a caller who may log in to host mode (rights: p, r, pr\n"
    "             or -; root: the directory of their C:); asks for what is\n"
    "             not given and for the password, twice, without echo\n"
    "\n"
    "SCRIPT runs before the first prompt, found as named or along PATH; its\n"
    "ARGUMENTs are $1 to $9 in its lines ($0 is SCRIPT). Words after SCRIPT are\n"
    "its arguments, also when they begin with '-'.\n"
    "\n"
    "Environment:\n"
    "  ZEK_COM1    the line: pty (the default) or pty:LINK, a pseudo-terminal;\n"
    "              DEVICE or DEVICE@SPEED, a serial port (/dev/ttyUSB0@115200);\n"
    "              tcp:HOST:PORT, a call placed over TCP;\n"
    "              listen:PORT or listen:ADDR:PORT, calls answered over TCP;\n"
    "              the TCP forms speak telnet unless ,raw follows\n"
    "  ZEK_DRIVES  drive letters for host directories: C=/srv/files;D=/mnt/usb\n"
    "              (unset: C: is /, starting in the current directory)\n"
    "  ZEK_HISTORY off: no history file of command lines (else it is kept in\n"
    "              $XDG_STATE_HOME/zek/history or ~/.local/state/zek/history)\n"
    "  ZEK_CALLERS the callers file of host mode (else $XDG_CONFIG_HOME/zek/callers\n"
    "              or ~/.config/zek/callers)\n"
    "  ZEK_AUTH_LOG a file for the record of logins in place of syslog (auth)\n"
    "\n"
    "Type help at the prompt for the commands; the manual is zek(1).\n";

// The version that the banner shows as "Vers.".
constexpr const char* VERSION_TEXT = "zek 2.0\n";

// The letter is named, in caret form when it is a control character.
void unknown_option(char letter) {
    unsigned char c = static_cast<unsigned char>(letter);
    char shown[4] = {static_cast<char>(c)};
    std::size_t size = is_control(c) ? visible_control(c, shown) : 1;
    char text[32];
    std::snprintf(text, sizeof text, "Unknown option -%.*s", static_cast<int>(size), shown);
    show_error(text);
}

}  // namespace

Options& options() {
    return current;
}

int read_options(int argc, char** argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char* c = argv[i] + 1; *c; ++c) {
            switch (std::tolower(static_cast<unsigned char>(*c))) {
                case 'd':  // accepted, and changes nothing
                    break;
                case 'p':
                    current.opt_p = true;
                    break;
                case 'r':
                    current.opt_r = true;
                    break;
                default:
                    unknown_option(*c);
                    break;
            }
        }
    }
    return i;
}

const char* information_request(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return USAGE;
        if (std::strcmp(argv[i], "--version") == 0) return VERSION_TEXT;
    }
    return nullptr;
}

}  // namespace zek
