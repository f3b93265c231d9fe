// The word-valued settings, one row each. The storage is the one Settings
// record; a row only names it and the words for its values.
#include "serial/setting_rows.h"

#include <strings.h>

#include <type_traits>

#include "console/output.h"
#include "core/results.h"
#include "core/settings.h"
#include "serial/driver.h"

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

// A change of one part of the line's framing, made on the line at once and
// refused, with the line as it was, when the line cannot make it.
int take_framing(void (*change)(Framing&, int), int index) {
    Framing f = mdm_framing();
    change(f, index);
    std::string why;
    if (mdm_set_framing(f, why)) return RESULT_TRUE;
    if (!why.empty()) out_printf("%s\n", why.c_str());
    return RESULT_INVALID;
}

constexpr unsigned MOST_DATA_BITS = 8;  // the bits row's first word, the default

const SettingRow ROWS[] = {
    // Terminal mode shows escapes in caret form, passes the screen sequences
    // through, or shows every byte in hex.
    {"display",
     {"caret", "ansi", "hex"},
     index_of<&Settings::display>,
     put_index<&Settings::display>},
    // Terminal mode stamps each received line with its time; shown only
    // while on, so that the listing stays as it was.
    {"timestamps",
     {"off", "time", "delta", "iso"},
     index_of<&Settings::timestamps>,
     put_index<&Settings::timestamps>,
     false,
     true},
    // Terminal mode shows the keys it sends.
    {"echo",
     {"off", "on", nullptr},
     index_of<&Settings::local_echo>,
     put_index<&Settings::local_echo>},
    // What Enter sends in terminal mode.
    {"enter", {"cr", "lf", "crlf"}, index_of<&Settings::enter>, put_index<&Settings::enter>},
    // A received carriage return is shown as it is, or as a new line.
    {"rxcr", {"cr", "crlf", nullptr}, index_of<&Settings::rx_cr>, put_index<&Settings::rx_cr>},
    // Terminal mode receives when the far end starts a ZMODEM send.
    {"zauto",
     {"on", "off", nullptr},
     [] { return settings().zm_autostart ? 0 : 1; },
     [](int i) { settings().zm_autostart = i == 0; },
     true},
    // rz continues a file that holds the start of the incoming one.
    {"zresume",
     {"off", "on", nullptr},
     index_of<&Settings::zm_resume>,
     put_index<&Settings::zm_resume>},
    // rz replaces an existing file instead of skipping it.
    {"zoverwrite",
     {"off", "on", nullptr},
     index_of<&Settings::zm_overwrite>,
     put_index<&Settings::zm_overwrite>},
    // What the receivers ask for first: CRC-16 in a batch and the checksum for
    // named files, the checksum always, or CRC-16 always (three times, then NAK).
    {"crc", {"auto", "off", "on"}, index_of<&Settings::crc>, put_index<&Settings::crc>, true},
    // The senders' block size once CRC is asked for: 1K in a batch, 128 named, or one size.
    {"block", {"auto", "128", "1k"}, index_of<&Settings::block>, put_index<&Settings::block>},
    // A mark a block, or a line of bytes, rate and time left with a closing summary.
    {"progress", {"marks", "line"}, index_of<&Settings::progress>, put_index<&Settings::progress>},
    // The line's framing and flow control, on the port itself.
    {"bits",
     {"8", "7", "6", "5", nullptr},
     [] { return static_cast<int>(MOST_DATA_BITS - mdm_framing().data_bits); },
     nullptr,
     true,
     false,
     [](int i) {
         return take_framing(
             [](Framing& f, int v) { f.data_bits = MOST_DATA_BITS - static_cast<unsigned>(v); }, i);
     }},
    {"parity",
     {"none", "even", "odd", "mark", "space"},
     [] { return static_cast<int>(mdm_framing().parity); },
     nullptr,
     false,
     false,
     [](int i) {
         return take_framing([](Framing& f, int v) { f.parity = static_cast<Parity>(v); }, i);
     }},
    {"stopbits",
     {"1", "2", nullptr},
     [] { return static_cast<int>(mdm_framing().stop_bits - 1); },
     nullptr,
     false,
     false,
     [](int i) {
         return take_framing([](Framing& f, int v) { f.stop_bits = 1 + static_cast<unsigned>(v); },
                             i);
     }},
    {"flow",
     {"none", "rtscts", "xonxoff", nullptr},
     [] { return static_cast<int>(mdm_framing().flow); },
     nullptr,
     false,
     false,
     [](int i) {
         return take_framing([](Framing& f, int v) { f.flow = static_cast<Flow>(v); }, i);
     }},
    // A device line whose device goes away waits for it to come back; off,
    // the line is off for good, shown on a line of its own.
    {"reconnect",
     {"on", "off", nullptr},
     [] { return settings().reconnect ? 0 : 1; },
     [](int i) {
         settings().reconnect = i == 0;
         mdm_set_reconnect(i == 0);
     },
     true,
     true},
    // Host mode serves callers without a login also on a line open to the
    // network. An open host on a network line is shown plainly, on a line of its own.
    {"openhost",
     {"off", "on", nullptr},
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
            if (row.take) return row.take(static_cast<int>(i));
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
