// The word-valued settings, one row each. The storage is the one Settings
// record; a row only names it and the words for its values.
#include "serial/setting_rows.h"

#include <strings.h>

#include <type_traits>

#include "console/output.h"
#include "core/results.h"
#include "core/settings.h"

namespace zek {
namespace {

// The value of a field whose values are the row's words in order (off, on for
// a flag whose default is off) as the index of its word, and back.
template <auto field>
int index_of() {
    return static_cast<int>(settings().*field);
}
template <auto field>
void put_index(int index) {
    auto& value = settings().*field;
    value = static_cast<std::remove_reference_t<decltype(value)>>(index);
}

const SettingRow ROWS[] = {
    {"display",
     {"caret", "ansi", nullptr},
     "terminal mode shows escapes in caret form, or passes the screen sequences through",
     index_of<&Settings::display>,
     put_index<&Settings::display>},
    {"echo",
     {"off", "on", nullptr},
     "terminal mode shows the keys it sends",
     index_of<&Settings::local_echo>,
     put_index<&Settings::local_echo>},
    {"enter",
     {"cr", "lf", "crlf"},
     "what Enter sends in terminal mode",
     index_of<&Settings::enter>,
     put_index<&Settings::enter>},
    {"rxcr",
     {"cr", "crlf", nullptr},
     "a received carriage return is shown as it is, or as a new line",
     index_of<&Settings::rx_cr>,
     put_index<&Settings::rx_cr>},
    {"zauto",
     {"on", "off", nullptr},
     "terminal mode receives when the far end starts a ZMODEM send",
     [] { return settings().zm_autostart ? 0 : 1; },
     [](int i) { settings().zm_autostart = i == 0; },
     true},
    {"zresume",
     {"off", "on", nullptr},
     "rz continues a file that holds the start of the incoming one",
     index_of<&Settings::zm_resume>,
     put_index<&Settings::zm_resume>},
    {"zoverwrite",
     {"off", "on", nullptr},
     "rz replaces an existing file instead of skipping it",
     index_of<&Settings::zm_overwrite>,
     put_index<&Settings::zm_overwrite>},
    {"crc",
     {"off", "on", nullptr},
     "the receivers ask for CRC-16 first (three times, then NAK)",
     index_of<&Settings::crc_on>,
     put_index<&Settings::crc_on>,
     true},
    {"block",
     {"auto", "128", "1k"},
     "the senders' block size once CRC is asked for: 1K in a batch, 128 named, or one size",
     index_of<&Settings::block>,
     put_index<&Settings::block>},
    {"progress",
     {"marks", "line"},
     "a mark a block, or a line of bytes, rate and time left with a closing summary",
     index_of<&Settings::progress>,
     put_index<&Settings::progress>},
    // An open host on a network line is shown plainly, on a line of its own.
    {"openhost",
     {"off", "on", nullptr},
     "host mode serves callers without a login also on a line open to the network",
     index_of<&Settings::open_host>,
     put_index<&Settings::open_host>,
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
