/*
 * Turns the words of argv into one CommandLine record and keeps the record in force for the rest
 * of the program. Parsing touches no shared state: parse_command_line walks the words with one
 * index, which the helpers move on when an option takes the next word, and the first fault ends
 * the walk with its text in the result. use_command_line then stores the record in `current`,
 * which options(), command_line() and report_unknown_options() read, so it has to run before they
 * have anything to tell. Unknown old-style letters are no fault; they are gathered and reported
 * later.
 */
#include "shell/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "core/resettable.h"

namespace zek {
namespace {
struct OptionsState {
    Options options;           // the letters in force
    CommandLine command_line;  // as main read it
};
OptionsState current;
// The reset assigns in place, so references handed out by options() and command_line() stay valid
// and show the defaults afterwards.
const Resettable options_resets{[] { current = OptionsState{}; }};

constexpr const char* USAGE =
    "Usage: zek [OPTION]... [LINE] [SCRIPT [WORD]...]\n"
    "       zek --serve[=raw] [OPTION]... [SCRIPT [WORD]...]\n"
    "       zek --help | --version\n"
    "       zek --add-caller NAME [RIGHTS [ROOT]]\n"
    "\n"
    "A serial communications program: terminal mode, capture, XMODEM, YMODEM,\n"
    "ZMODEM and Kermit transfers, call answering and a dial-in host, driven by a\n"
    "small command language.\n"
    "\n"
    "LINE is the line, as ZEK_COM1 would name it, and wins over ZEK_COM1: a\n"
    "character device (/dev/ttyUSB0, /dev/ttyS0@115200) or a tcp:, listen: or\n"
    "pty: form. A first word that is none of these is the start-up script.\n"
    "\n"
    "Options (letters in any case, combined as in -pr; -l and -b in lower case):\n"
    "  -l, --line LINE   the line, as the LINE word names it\n"
    "  -b, --baud RATE   the line's speed (as LINE@RATE)\n"
    "  -p         a caller in host mode may also run the local-only commands\n"
    "  -r         a caller is refused the local-only and r-refused commands,\n"
    "             unless -p allows them\n"
    "  -d         accepted and counted; no effect\n"
    "  --serve    serve one call on standard input and output (a socket from\n"
    "             systemd or inetd, or a pipe pair) in host mode, speaking\n"
    "             telnet (--serve=raw: a plain byte stream); the screen's\n"
    "             lines go to standard error; the program ends with the call\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --add-caller NAME [RIGHTS [ROOT]]\n"
    "             add a caller who may log in to host mode (rights: p, r, pr\n"
    "             or -; root: the directory of their C:); asks for what is\n"
    "             not given and for the password, twice, without echo\n"
    "\n"
    "SCRIPT runs before the first prompt, found as named or along PATH; its\n"
    "WORDs are $1 to $9 in its lines ($0 is SCRIPT). Words after SCRIPT are\n"
    "its words, also when they begin with '-'. An unknown long option, or an\n"
    "option without its value or with one it cannot take, ends the start with\n"
    "status 2.\n"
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
    "  ZEK_CALLER  with --serve: the caller as the service (OpenSSH) named them\n"
    "\n"
    "Type help at the prompt for the commands; the manual is zek(1).\n";

// The version that the banner shows as "Vers.".
constexpr const char* VERSION_TEXT = "zek 2.0\n";

// The letter is named, in caret form when it is a control character.
void unknown_option(char letter) {
    // Through unsigned char, a byte above 127 does not become negative where char is signed.
    unsigned char c = static_cast<unsigned char>(letter);
    char shown[4] = {static_cast<char>(c)};
    std::size_t size = is_control(c) ? visible_control(c, shown) : 1;
    char text[32];
    std::snprintf(text, sizeof text, "Unknown option -%.*s", static_cast<int>(size), shown);
    show_error(text);
}

// The speeds a line may be asked for at all; which of them the line
// takes is the line's answer when it is opened.
constexpr unsigned RATE_LOWEST = 50;
constexpr unsigned RATE_HIGHEST = 4000000;
// The digits of RATE_HIGHEST; the two change together. Leading zeros count, so 0009600 is taken
// and 00009600 is refused.
constexpr std::size_t RATE_DIGITS_MAX = 7;

// Decimal digits only, within the two bounds; `rate` keeps its old value when the text is refused.
bool read_rate(const char* text, unsigned& rate) {
    std::size_t size = std::strlen(text);
    // The length bound keeps strtoul far from overflow, and the digit test refuses the blanks and
    // signs that strtoul itself would accept.
    if (size == 0 || size > RATE_DIGITS_MAX || std::strspn(text, "0123456789") != size)
        return false;
    unsigned value = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    if (value < RATE_LOWEST || value > RATE_HIGHEST) return false;
    rate = value;
    return true;
}

// The value of an option that takes one: `attached` (the rest of its word,
// or after '='), else the next word. False when there is none.
bool take_value(const char* attached, int argc, char** argv, int& i, std::string& value) {
    // The pointer is tested, not the text: "--line=" has an empty value attached and does not take
    // the next word.
    if (attached) {
        value = attached;
        return true;
    }
    if (i + 1 >= argc) return false;
    // Moves the caller's index onto the value, so the loop in parse_command_line steps past it.
    // The value is taken as it stands, even when it begins with '-'.
    value = argv[++i];
    return true;
}

// An option's value for the line or the speed; false with the fault set.
bool give_value(char kind, const std::string& shown, const std::string& value, CommandLine& out) {
    // `kind` is 'l' for the line; anything else is read as the speed. An empty speed needs no test
    // here, since read_rate refuses it.
    if (kind == 'l') {
        if (value.empty()) {
            out.fault = "option " + shown + " needs a LINE";
            return false;
        }
        out.line = value;
        return true;
    }
    if (!read_rate(value.c_str(), out.baud)) {
        // The range is spelled out in the text, so it has to follow RATE_LOWEST and RATE_HIGHEST.
        out.fault = "option " + shown + " takes a RATE of 50 to 4000000, not '" + value + "'";
        return false;
    }
    return true;
}

// A word of old-style letters; -l and -b take the rest of the word or the
// next one. False when it holds a fault.
bool read_letters(int argc, char** argv, int& i, CommandLine& out) {
    for (const char* c = argv[i] + 1; *c; ++c) {
        // Tested before the case is folded: -L and -B fall through to the switch and count as
        // unknown letters.
        if (*c == 'l' || *c == 'b') {
            std::string shown = std::string("-") + *c, value;
            if (!take_value(c[1] ? c + 1 : nullptr, argc, argv, i, value)) {
                out.fault = "option " + shown + " needs " + (*c == 'l' ? "a LINE" : "a RATE");
                return false;
            }
            // The value used up the rest of the word, so no letters are left to read: -prb9600
            // sets p and r, then the speed 9600.
            return give_value(*c, shown, value, out);
        }
        switch (std::tolower(static_cast<unsigned char>(*c))) {
            case 'd':  // accepted, and changes nothing
                break;
            case 'p':
                out.letters.opt_p = true;
                break;
            case 'r':
                out.letters.opt_r = true;
                break;
            default:
                // The start goes on; report_unknown_options names these letters later, in this
                // order.
                out.unknown_letters += *c;
                break;
        }
    }
    return true;
}

// A word "--NAME" or "--NAME=VALUE". False when it holds a fault.
bool read_long(int argc, char** argv, int& i, CommandLine& out) {
    std::string word = argv[i] + 2;
    std::size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    // Only the first '=' divides the word. In "--line=a=b" it is at 4 of `word`, so the value
    // starts at argv[i] + 7 and is "a=b".
    const char* attached = equals == std::string::npos ? nullptr : argv[i] + 2 + equals + 1;
    std::string shown = "--" + name;
    // Reading goes on after these, so a later word can still set a fault beside the flag.
    if (name == "help" || name == "version") {
        if (attached) {
            out.fault = "option " + shown + " takes no value";
            return false;
        }
        (name == "help" ? out.help : out.version) = true;
        return true;
    }
    if (name == "line" || name == "baud") {
        std::string value;
        if (!take_value(attached, argc, argv, i, value)) {
            out.fault = "option " + shown + " needs " + (name == "line" ? "a LINE" : "a RATE");
            return false;
        }
        // The first letter of "line" or "baud" is the same kind that read_letters passes for -l
        // and -b.
        return give_value(name[0], shown, value, out);
    }
    if (name == "serve") {
        std::string mode = attached ? attached : "telnet";
        if (mode != "telnet" && mode != "raw") {
            out.fault = "option --serve is --serve or --serve=raw, not --serve=" + mode;
            return false;
        }
        out.serve = mode == "raw" ? ServeMode::raw : ServeMode::telnet;
        return true;
    }
    if (name == "add-caller")
        out.fault = "--add-caller is the first word: zek --add-caller NAME [RIGHTS [ROOT]]";
    else
        out.fault = "unknown option " + shown;
    return false;
}

}  // namespace

// For zek -b 9600 /dev/ttyS0 go x, the loop ends with i at 3; if names_line accepts that word it
// becomes the line, and `script` is 4, the index of "go".
CommandLine parse_command_line(int argc, char** argv, LineWordTest names_line) {
    CommandLine out;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            // Steps past "--" itself, so the next word may begin with '-' and still be the line or
            // the script.
            ++i;
            break;
        }
        bool ok =
            argv[i][1] == '-' ? read_long(argc, argv, i, out) : read_letters(argc, argv, i, out);
        if (!ok) break;
    }
    if (!out.fault.empty()) {
        // With a fault, `script` is argc, so no word is left to run as a script.
        out.script = argc;
        return out;
    }
    // A speed of 0 can only mean that none was given, because read_rate accepts nothing below 50.
    if (out.serve != ServeMode::off && (!out.line.empty() || out.baud != 0)) {
        out.fault = "--serve serves the call on its standard input and output: no line or speed";
    } else if (out.serve == ServeMode::off && i < argc && names_line && names_line(argv[i])) {
        // Under --serve the word is not tested and is the script. Without a `names_line` test,
        // too, the first word left is the script.
        if (!out.line.empty())
            out.fault = std::string("two lines named: ") + out.line + " and " + argv[i];
        else
            out.line = argv[i++];
    }
    out.script = out.fault.empty() ? i : argc;
    return out;
}

// The letters are copied: a later change through options() does not show in
// command_line().letters.
void use_command_line(const CommandLine& line) {
    current.command_line = line;
    current.options = line.letters;
}

const CommandLine& command_line() {
    return current.command_line;
}

// Reads the stored record, so nothing is written before use_command_line has run.
void report_unknown_options() {
    for (char c : current.command_line.unknown_letters) unknown_option(c);
}

const char* help_text() {
    return USAGE;
}

// write_banner in startup.cpp spells the version number itself, so both places change together.
const char* version_text() {
    return VERSION_TEXT;
}

Options& options() {
    return current.options;
}

}  // namespace zek
