// Terminal mode: the local keyboard and screen joined to the line, with the
// stop key's escapes (escape_keys.h).
#pragma once

namespace zek {

constexpr int TERM_QUIT = 1;     // the stop key was pressed twice
constexpr int TERM_MATCHED = 2;  // the wait character arrived
constexpr int TERM_TIMEOUT = 3;  // the time limit for the wait character ran out
constexpr int TERM_HUNG_UP = 4;  // the far end went while the character was awaited

// Runs terminal mode until the stop key is pressed twice or, unless it is
// -1, the wait character arrives, the far end hangs up, or `limit_units`
// units of the timed key wait pass (0: no limit).
int term_loop(int wait_char, unsigned limit_units = 0);
// The same, ended by the first of the texts to arrive instead of a character
// (rxwait "TEXT"...): on TERM_MATCHED `matched` is its number, 1 for the first.
class TextWatch;
int term_loop_for_texts(TextWatch& texts, unsigned limit_units, int& matched);
// One escape command after the stop key: a key of the escape table
// (escape_keys.cpp), in either case or as its control code; others do nothing.
void term_escape(int key);
// A BREAK on the line; a line that cannot send one says so. A named result.
int term_send_break();

}  // namespace zek
