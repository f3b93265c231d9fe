// baud, mdm, test and set: the line speed, the modem lines, tests of a modem
// line or a file for scripts, and the tuning settings.
#include "serial/modem_commands.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "console/display_drops.h"
#include "console/output.h"
#include "core/results.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/wait_match.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "serial/setting_rows.h"
#include "serial/value_settings.h"

namespace zek {
namespace {

// A word's number: leading blanks and a sign allowed, the digits up to the
// first other character; text without digits reads 0. Out-of-range numbers
// stop at the nearest end of the range instead of overflowing.
long decimal_value(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return value;
}

// The line words of mdm, at their indexes: off 0, on 1.
const char* const LINE_WORDS[] = {"off", "on"};

int line_word(const char* word) {
    for (int i = 0; i < 2; ++i)
        if (strcasecmp(word, LINE_WORDS[i]) == 0) return i;
    return -1;
}

struct StatusLine {
    const char* name;  // the name test -m knows it by
    int (*read)();     // its state, read from the port afresh
};

const StatusLine STATUS_LINES[] = {
    {"cts", mdm_cts},
    {"dsr", mdm_dsr},
    {"ri", mdm_ring},
    {"dcd", mdm_carrier},
};

const char* on_off(int on) {
    return on ? "on" : "off";
}

// test -w N: the last rxwait for several texts found the Nth of them.
int wait_matched(const char* number) {
    if (*number < '1' || *number > '9' || number[1] != '\0') return RESULT_INVALID;
    return last_wait_match() == *number - '0' ? RESULT_TRUE : RESULT_FALSE;
}

int test_line(const char* name) {
    for (const StatusLine& s : STATUS_LINES)
        if (strcasecmp(name, s.name) == 0) return s.read();
    return RESULT_INVALID;
}

// ---- set --------------------------------------------------------------

// A key given as a value: its first character, or in caret form ("^T" for
// Ctrl-T, "^?" for DEL), as a script writes a control key it cannot type.
// A caret alone, or before anything longer than one character, is itself.
int key_of(const char* value) {
    auto first = static_cast<unsigned char>(value[0]);
    if (first != '^' || value[1] == '\0' || value[2] != '\0') return first;
    int c = std::toupper(static_cast<unsigned char>(value[1]));
    if (c == '?') return 0x7F;
    if (c >= '@' && c <= '_') return c - '@';
    return first;
}

int set_stop(const char* value) {
    settings().stop_key = key_of(value);
    return RESULT_TRUE;
}

// "off" turns the default character off again: a script that meant the
// letter writes "o".
int set_rxwait(const char* value) {
    settings().rxwait_char = strcasecmp(value, "off") == 0 ? -1 : key_of(value);
    return RESULT_TRUE;
}

// Only the 16-bit value is kept; one that is 0 there would make every wait
// nothing, so it is refused as 0 is.
int set_pause(const char* value) {
    auto pause = static_cast<std::uint16_t>(decimal_value(value));
    if (pause == 0) {
        out_printf("val must be > 0");
        return RESULT_FALSE;
    }
    settings().pause = pause;
    return RESULT_TRUE;
}

int set_pace(const char* value) {
    settings().pace = static_cast<std::int16_t>(decimal_value(value));
    return RESULT_TRUE;
}

struct ViewValue {
    const char* name;
    int* target;  // the switch it sets
    int value;
};

int set_view(const char* value) {
    const ViewValue values[] = {
        {"off", &settings().view_on, 0},
        {"on", &settings().view_on, 1},
        {"hex", &settings().view_ascii, 0},
        {"ascii", &settings().view_ascii, 1},
    };
    for (const ViewValue& v : values) {
        if (strcasecmp(value, v.name) != 0) continue;
        *v.target = v.value;
        return RESULT_TRUE;
    }
    return RESULT_INVALID;
}

struct SetKeyword {
    const char* name;
    int (*apply)(const char* value);
};

const SetKeyword SET_KEYWORDS[] = {
    {"stop", set_stop}, {"rxwait", set_rxwait}, {"pause", set_pause},
    {"pace", set_pace}, {"view", set_view},
};

void show_settings() {
    const Settings& s = settings();
    con_printf("pause = %u, pace = %u, stop key = ", unsigned{s.pause},
               unsigned{static_cast<std::uint16_t>(s.pace)});
    con_putcaret(s.stop_key);
    con_puts(",  rxwait = ");
    if (s.rxwait_char == -1)
        con_puts("off");
    else
        con_putcaret(s.rxwait_char);
    con_printf(",  view in %s %s", s.view_ascii ? "ascii" : "hex", on_off(s.view_on));
    con_newline();
    show_word_settings();
    show_value_settings();
    if (s.display == TermDisplay::pass)
        con_printf("display ansi dropped %lu sequences in the last terminal mode\n",
                   display_drops());
}

}  // namespace

int cmd_baud(int argc, char** argv) {
    if (argc == 1) {
        char name[BAUD_NAME_SIZE];
        con_printf("Baud rate: %s\n", mdm_baud_name(name));
        return RESULT_TRUE;
    }
    if (argc != 2) return RESULT_INVALID;
    long rate = decimal_value(argv[1]);
    if (rate <= 0 || !mdm_set_baud(static_cast<unsigned>(rate))) return RESULT_INVALID;
    return RESULT_TRUE;
}

int cmd_mdm(int argc, char** argv) {
    if (argc == 1) {
        con_printf("Modem %s line", mdm_dtr_state() == 1 ? "ON" : "Off");
        int cts = mdm_cts(), dsr = mdm_dsr(), ri = mdm_ring(), dcd = mdm_carrier();
        con_printf("\nCTS = %s,  DSR = %s,  RI = %s,  DCD = %s\n", on_off(cts), on_off(dsr),
                   on_off(ri), on_off(dcd));
        return RESULT_TRUE;
    }
    switch (line_word(argv[1])) {
        case 1:
            mdm_raise();
            return RESULT_TRUE;
        case 0:
            mdm_drop();
            return RESULT_TRUE;
        default:
            return RESULT_INVALID;
    }
}

int cmd_test(int argc, char** argv) {
    if (argc != 3 || argv[1][0] != '-') return RESULT_INVALID;
    switch (argv[1][1]) {
        case 'm':
        case 'M':
            return test_line(argv[2]);
        case 'f':
        case 'F':
            return file_exists(argv[2]) ? RESULT_TRUE : RESULT_FALSE;
        case 'w':
        case 'W':
            return wait_matched(argv[2]);
        default:
            return RESULT_INVALID;
    }
}

int cmd_set(int argc, char** argv) {
    if (argc == 1) {
        show_settings();
        return RESULT_TRUE;
    }
    if (argc >= 3 && is_value_setting(argv[1])) {
        join_words(argc - 1, argv + 1);  // txdelay takes two numbers
        return set_value_setting(argv[1], argv[2]);
    }
    if (argc != 3) return RESULT_INVALID;
    for (const SetKeyword& k : SET_KEYWORDS)
        if (strcasecmp(argv[1], k.name) == 0) return k.apply(argv[2]);
    return set_word_setting(argv[1], argv[2]);
}

}  // namespace zek
