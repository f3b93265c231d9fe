// The line editor for command lines and messages: BS/DEL rub out, Ctrl-X
// clears, Ctrl-R recalls the rest of the previous line held in the buffer.
#include <cstring>

#include "console/input.h"
#include "console/output.h"

namespace zek {
namespace {

void rub_out(char* buffer, int& length) {
    unsigned char removed = static_cast<unsigned char>(buffer[length - 1]);
    con_puts("\b \b");
    if (is_control(removed)) con_puts("\b \b");
    --length;
}

}  // namespace

void con_readline(char* buffer, int max) {
    int saved_display = local_display(-1);
    local_display(1);
    char recall[CON_LINE_MAX + 1];
    std::strncpy(recall, buffer, CON_LINE_MAX);
    recall[CON_LINE_MAX] = '\0';
    int recall_length = static_cast<int>(std::strlen(recall));
    int length = 0;
    for (;;) {
        int key = con_getkey();
        if (key == KEY_CR || length >= max) break;
        if (key == KEY_BS || key == KEY_DEL) {
            if (length == 0)
                con_beep();
            else
                rub_out(buffer, length);
        } else if (key == KEY_CTRL_X) {
            while (length > 0) rub_out(buffer, length);
        } else if (key == KEY_CTRL_R) {
            int total = recall_length < max ? recall_length : max;
            for (; length < total; ++length) {
                buffer[length] = recall[length];
                con_putcaret(static_cast<unsigned char>(recall[length]));
            }
        } else {
            buffer[length++] = static_cast<char>(key);
            con_putcaret(key);
        }
    }
    con_newline();
    buffer[length] = '\0';
    local_display(saved_display);
}

}  // namespace zek
