// The word-valued settings, one row each. The storage is the one Settings
// record; a row only names it and the words for its values.
#include "serial/setting_rows.h"

#include <strings.h>

#include "console/output.h"
#include "core/results.h"
#include "core/settings.h"

namespace zek {
namespace {

const SettingRow ROWS[] = {
    {"display",
     {"caret", "ansi", nullptr},
     "terminal mode shows escapes in caret form, or passes the screen sequences through",
     [] { return static_cast<int>(settings().display); },
     [](int i) { settings().display = static_cast<TermDisplay>(i); }},
    {"echo",
     {"off", "on", nullptr},
     "terminal mode shows the keys it sends",
     [] { return settings().local_echo ? 1 : 0; },
     [](int i) { settings().local_echo = i == 1; }},
    {"enter",
     {"cr", "lf", "crlf"},
     "what Enter sends in terminal mode",
     [] { return static_cast<int>(settings().enter); },
     [](int i) { settings().enter = static_cast<EnterSends>(i); }},
    {"rxcr",
     {"cr", "crlf", nullptr},
     "a received carriage return is shown as it is, or as a new line",
     [] { return static_cast<int>(settings().rx_cr); },
     [](int i) { settings().rx_cr = static_cast<ReceivedCr>(i); }},
    {"zauto",
     {"on", "off", nullptr},
     "terminal mode receives when the far end starts a ZMODEM send",
     [] { return settings().zm_autostart ? 0 : 1; },
     [](int i) { settings().zm_autostart = i == 0; },
     true},
    {"zresume",
     {"off", "on", nullptr},
     "rz continues a file that holds the start of the incoming one",
     [] { return settings().zm_resume ? 1 : 0; },
     [](int i) { settings().zm_resume = i == 1; }},
    {"zoverwrite",
     {"off", "on", nullptr},
     "rz replaces an existing file instead of skipping it",
     [] { return settings().zm_overwrite ? 1 : 0; },
     [](int i) { settings().zm_overwrite = i == 1; }},
    {"crc",
     {"off", "on", nullptr},
     "the receivers ask for CRC-16 first (three times, then NAK)",
     [] { return settings().crc_on ? 1 : 0; },
     [](int i) { settings().crc_on = i == 1; },
     true},
    {"block",
     {"auto", "128", "1k"},
     "the senders' block size once CRC is asked for: 1K in a batch, 128 named, or one size",
     [] { return static_cast<int>(settings().block); },
     [](int i) { settings().block = static_cast<BlockChoice>(i); }},
    {"progress",
     {"marks", "line"},
     "a mark a block, or a line of bytes, rate and time left with a closing summary",
     [] { return static_cast<int>(settings().progress); },
     [](int i) { settings().progress = static_cast<ProgressStyle>(i); }},
    // An open host on a network line is shown plainly, on a line of its own.
    {"openhost",
     {"off", "on", nullptr},
     "host mode serves callers without a login also on a line open to the network",
     [] { return settings().open_host ? 1 : 0; },
     [](int i) { settings().open_host = i == 1; },
     true,
     true},
};

}  // namespace

const SettingRow* setting_rows(std::size_t& count) {
    count = sizeof ROWS / sizeof ROWS[0];
    return ROWS;
}

int set_word_setting(const char* name, const char* value) {
    for (const SettingRow& row : ROWS) {
        if (strcasecmp(name, row.name) != 0) continue;
        for (std::size_t i = 0; i < SETTING_VALUES_MAX && row.values[i]; ++i) {
            if (strcasecmp(value, row.values[i]) != 0) continue;
            row.put(static_cast<int>(i));
            return RESULT_TRUE;
        }
        return RESULT_INVALID;
    }
    return RESULT_INVALID;
}

void show_word_settings() {
    const char* separator = "";
    for (const SettingRow& row : ROWS) {
        if (row.shown_when_changed && row.get() == 0) continue;
        if (row.new_line && *separator) {
            con_newline();
            separator = "";
        }
        con_printf("%s%s = %s", separator, row.name, row.values[row.get()]);
        separator = ",  ";
    }
    con_newline();
}

}  // namespace zek
