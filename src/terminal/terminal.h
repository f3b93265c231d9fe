// Terminal mode: the local keyboard and screen joined to the line, with the
// stop key's escapes for the capture buffer; and the commands that enter it.
#pragma once

namespace zek {

constexpr int TERM_QUIT = 1;     // the stop key was pressed twice
constexpr int TERM_MATCHED = 2;  // the wait character arrived

constexpr int TERM_XOFF = 0x13;  // stops the far end before the buffer fills

// Runs terminal mode until the stop key is pressed twice or, unless it is
// -1, the wait character arrives.
int term_loop(int wait_char);
// One escape command after the stop key: C, S or Z, or their control codes.
void term_escape(int key);

int cmd_term(int argc, char** argv);
int cmd_rxwait(int argc, char** argv);

}  // namespace zek
