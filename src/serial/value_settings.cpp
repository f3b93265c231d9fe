// The value rows of set: imap and omap (byte maps, as picocom's --imap and
// --omap), txdelay (milliseconds after each key and each line end that
// terminal mode sends, as tio's -o and -O).
#include "serial/value_settings.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "core/byte_maps.h"
#include "core/results.h"
#include "core/settings.h"

namespace zek {
namespace {

constexpr unsigned long TX_DELAY_MAX_MS = 10000;  // a paste may crawl, never stop
constexpr std::size_t VALUE_TEXT_MAX = 64;        // room for a row's shown value

// A decimal number of milliseconds up to the bound, or false.
bool delay_value(const char* text, std::uint16_t& ms) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > TX_DELAY_MAX_MS) return false;
    ms = static_cast<std::uint16_t>(value);
    return true;
}

// "CHAR LINE": both delays; one number sets the key delay alone and keeps
// the line's.
bool put_tx_delay(const char* value) {
    char first[16];
    const char* blank = std::strchr(value, ' ');
    std::size_t length = blank ? static_cast<std::size_t>(blank - value) : std::strlen(value);
    if (length == 0 || length >= sizeof first) return false;
    std::memcpy(first, value, length);
    first[length] = '\0';
    std::uint16_t key_ms = 0, line_ms = settings().tx_line_delay_ms;
    if (!delay_value(first, key_ms)) return false;
    if (blank) {
        while (*blank == ' ') ++blank;
        if (!delay_value(blank, line_ms)) return false;
    }
    settings().tx_char_delay_ms = key_ms;
    settings().tx_line_delay_ms = line_ms;
    return true;
}

void show_tx_delay(char (&text)[VALUE_TEXT_MAX]) {
    std::snprintf(text, sizeof text, "%u %u", unsigned{settings().tx_char_delay_ms},
                  unsigned{settings().tx_line_delay_ms});
}

bool put_in_map(const char* value) {
    return parse_maps(value, settings().in_map);
}
bool put_out_map(const char* value) {
    return parse_maps(value, settings().out_map);
}
void show_in_map(char (&text)[VALUE_TEXT_MAX]) {
    format_maps(settings().in_map, text);
}
void show_out_map(char (&text)[VALUE_TEXT_MAX]) {
    format_maps(settings().out_map, text);
}

struct ValueRow {
    const char* name;                            // the set keyword
    bool (*put)(const char* value);              // parses and applies, or false
    void (*show)(char (&text)[VALUE_TEXT_MAX]);  // the value in force
    const char* default_text;                    // what show gives for the default
};

static_assert(MAP_TEXT_MAX == VALUE_TEXT_MAX);

const ValueRow VALUE_ROWS[] = {
    // Received bytes mapped before terminal mode shows them.
    {"imap", put_in_map, show_in_map, "none"},
    // Keys mapped before terminal mode sends them.
    {"omap", put_out_map, show_out_map, "none"},
    // Milliseconds after each key and after each line end sent from terminal mode.
    {"txdelay", put_tx_delay, show_tx_delay, "0 0"},
};

const ValueRow* row_named(const char* name) {
    for (const ValueRow& row : VALUE_ROWS)
        if (strcasecmp(name, row.name) == 0) return &row;
    return nullptr;
}

}  // namespace

bool is_value_setting(const char* name) {
    return row_named(name) != nullptr;
}

int set_value_setting(const char* name, const char* value) {
    const ValueRow* row = row_named(name);
    if (!row || !row->put(value)) return RESULT_INVALID;
    return RESULT_TRUE;
}

// Only the rows changed from their defaults, so that set shows what it
// always showed until one is used.
void show_value_settings() {
    const char* separator = "";
    for (const ValueRow& row : VALUE_ROWS) {
        char text[VALUE_TEXT_MAX];
        row.show(text);
        if (std::strcmp(text, row.default_text) == 0) continue;
        con_printf("%s%s = %s", separator, row.name, text);
        separator = ",  ";
    }
    if (*separator) con_newline();
}

}  // namespace zek
