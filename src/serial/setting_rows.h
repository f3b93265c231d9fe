// The settings that take one of a few words (the display and line ends of
// terminal mode, the ZMODEM receive's choices): one table of rows serves
// set, its display and the tests.
#pragma once

#include <cstddef>

namespace zek {

constexpr std::size_t SETTING_VALUES_MAX = 5;  // words a row may offer

struct SettingRow {
    const char* name;                        // the set keyword
    const char* values[SETTING_VALUES_MAX];  // its words, the default first; null ends
    int (*get)();                            // the index of the value in force
    void (*put)(int index);                  // makes values[index] the value in force
    bool new_line = false;                   // the row begins a group on a line of its own
    bool shown_when_changed = false;         // set shows it only while it is not the default
    // In place of put, for a value the line may refuse (the framing): makes
    // values[index] the value in force and returns RESULT_TRUE, or leaves it
    // and returns another result.
    int (*take)(int index) = nullptr;
};

// The rows, in display order.
const SettingRow* setting_rows(std::size_t& count);

// set NAME VALUE for a row: RESULT_TRUE, or RESULT_INVALID when no row has
// the name or the row has no such word.
int set_word_setting(const char* name, const char* value);

// The rows' values on lines of their own, a line per group, after the set line.
void show_word_settings();

}  // namespace zek
