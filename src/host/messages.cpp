// Messages between the host and the caller. A message travels as the echo of
// its typing: the line editor shows it on the screen and, with mirroring on,
// sends it to the caller; the stored line is only the recall text of the next.
#include "host/messages.h"

#include <cstring>

#include "console/echo.h"
#include "console/input.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "core/resettable.h"
#include "core/results.h"
#include "host/host_mode.h"

namespace zek {
namespace {

struct MessageState {
    char from_host[CON_LINE_MAX + 1] = "";    // the host's last message
    char from_caller[CON_LINE_MAX + 1] = "";  // the caller's last message typed on its own line
};
MessageState messages;
const Resettable messages_resets{[] { messages = MessageState{}; }};

}  // namespace

void messages_forget_caller() {
    std::memset(messages.from_caller, 0, sizeof messages.from_caller);
}

int host_message_to_caller() {
    // After the prompt, a half-typed line or the help: a line of its own.
    con_printf_to(CON_SCREEN | CON_MODEM, "\n**** Message from HOST ****\n\a");
    con_printf_to(CON_SCREEN, "Enter Message : ");
    set_remote_user(0);
    con_readline(messages.from_host, CON_LINE_MAX);
    set_remote_user(1);
    return KEY_CR;
}

int cmd_msg(int argc, char** argv) {
    bool display = local_display_on();
    con_printf_to(CON_SCREEN, "\n**** Message from REMOTE ****\n\a");
    if (argc == 1) {
        con_printf_to(CON_MODEM, "\n**** HOST waiting for Message from REMOTE ****\n\a");
        con_printf_to(CON_MODEM, "Enter Message : ");
        set_local_display(true);
        con_readline(messages.from_caller, CON_LINE_MAX);
    } else {
        con_printf_to(CON_SCREEN | CON_MODEM, "\n**** Host received Message ==> ");
        set_local_display(true);
        cmd_echo(argc, argv);
    }
    set_local_display(display);
    return RESULT_TRUE;
}

}  // namespace zek
