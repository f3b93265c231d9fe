// The one line reader: the prompt's editor, the editor of messages and the
// local keyboard's answers to questions are the same loop over a different
// source of keys, with its own treatment of the control keys.
#pragma once

#include "console/input.h"

namespace zek {

// Where a line's keys come from, and how the reader treats them.
struct LineSource {
    // The current user's channel (the editor: its echo offered to a caller
    // and shown whatever the local display), or the local keyboard whoever the
    // current user is (an answer only the host may give: written without the
    // console's key checks, no bell, keys past `max` ignored).
    enum class Keys { USER, LOCAL_KEYBOARD };
    // The editing keys and escape sequences act; control keys are kept and
    // shown as ^X; or control keys are dropped. BS and DEL rub out in each.
    enum class Controls { EDIT, KEEP, DROP };
    Keys keys = Keys::USER;
    Controls controls = Controls::EDIT;
    bool lf_ends = false;  // LF ends the line as CR does
    bool history = false;  // Up and Down walk the user's history
};

// Reads one line into `buffer` (room for max + 1). With editing keys the
// buffer's previous contents are what Ctrl-R recalls.
void read_line(char* buffer, int max, const LineSource& source);

// The editor of the current user (a message, a reply).
void con_readline(char* buffer, int max);
// How a line read at the local keyboard treats LF and the control keys.
struct LocalLineForm {
    bool lf_ends = false;         // LF ends the line as CR does (else it is a control key)
    bool keeps_controls = false;  // control keys are kept and shown as ^X (else ignored)
};
// One line from the local keyboard, whoever the current user is, echoed on
// standard output; BS and DEL take back the last character, and only the
// first `max` characters are kept (`line` has room for max + 1). The answers
// to the questions of erase and cap, which a caller must not give.
void kbd_read_line(char* line, int max, LocalLineForm form);

// The prompt's editor: con_readline with the cursor keys and the history of
// the current user; the line entered joins that history.
void con_readline_prompt(char* buffer, int max);

}  // namespace zek
