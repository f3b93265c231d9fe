// The settings whose values are not one of a few words: the byte maps of
// terminal mode and its delays after each key and line end sent. One table
// of rows serves set, its display and the tests, as the word rows do.
#pragma once

namespace zek {

// set NAME VALUE for a value row: RESULT_TRUE, RESULT_INVALID when no row
// has the name or the value is not one it takes (the setting unchanged).
int set_value_setting(const char* name, const char* value);

// True when a value row has the name.
bool is_value_setting(const char* name);

// The rows changed from their defaults, on a line of their own; nothing
// while every row has its default.
void show_value_settings();

}  // namespace zek
