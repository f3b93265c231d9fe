// The control characters by name, and the keys that are control characters:
// one list for the console, terminal mode, capture and the transfers.
#pragma once

namespace zek {

// Characters of the ASCII control set that the program treats specially.
constexpr int CHAR_NUL = 0;
constexpr int CHAR_BEL = 7;  // the bell
constexpr int CHAR_BS = 8;   // backspace
constexpr int CHAR_TAB = 9;
constexpr int CHAR_LF = 10;
constexpr int CHAR_CR = 13;
constexpr int CHAR_XON = 17;   // Ctrl-Q: go on sending
constexpr int CHAR_XOFF = 19;  // Ctrl-S: stop sending
constexpr int CHAR_CAN = 24;   // Ctrl-X: cancel
constexpr int CHAR_SUB = 26;   // Ctrl-Z: the end of a text file
constexpr int CHAR_ESC = 27;
constexpr int CHAR_SPACE = 32;  // the first printable character
constexpr int CHAR_DEL = 127;

// Keys: a key is the character it sends.
constexpr int KEY_CTRL_A = 1;  // the line editor: start of line
constexpr int KEY_CTRL_C = 3;  // stops output and loops
constexpr int KEY_CTRL_E = 5;  // the line editor: end of line
constexpr int KEY_BS = CHAR_BS;
constexpr int KEY_CTRL_K = 11;         // the line editor: cut to the end; type: next file
constexpr int KEY_CR = CHAR_CR;        // Enter
constexpr int KEY_CTRL_R = 18;         // the line editor: recall the last line
constexpr int KEY_CTRL_S = CHAR_XOFF;  // pauses output
constexpr int KEY_CTRL_U = 21;         // the line editor: cut the whole line
constexpr int KEY_CTRL_W = 23;         // the line editor: cut a word
constexpr int KEY_CTRL_X = CHAR_CAN;   // ends type and a transfer's question
constexpr int KEY_ESC = CHAR_ESC;
constexpr int KEY_DEL = CHAR_DEL;

}  // namespace zek
