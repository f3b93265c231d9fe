// The line reader for command lines, messages and the local keyboard's
// answers. In the editor BS/DEL rub out, Ctrl-X clears, Ctrl-R recalls the
// rest of the previous line held in the buffer; the cursor keys, Home, End
// and Delete edit anywhere in the line, with the readline keys Ctrl-A, Ctrl-E,
// Ctrl-K, Ctrl-U and Ctrl-W beside them, and at the prompt Up and Down walk
// the user's history. An answer at the local keyboard knows only the rub-out.
// Everything is drawn through the console's streams, so a caller's screen
// follows the host's exactly.
#include "console/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/caller_link.h"
#include "console/durations.h"
#include "console/history.h"
#include "console/key_sequences.h"
#include "console/output.h"
#include "core/settings.h"

namespace zek {
namespace {

struct Edit {
    char* buffer = nullptr;               // the line: its first `length` characters
    int max = 0;                          // characters the line may hold
    int length = 0;                       // characters typed
    int cursor = 0;                       // where the next key goes, 0 to length
    char recall[CON_LINE_MAX + 1];        // the buffer's previous contents, for Ctrl-R
    int recall_length = 0;                // characters in recall
    LineSource source;                    // where the keys come from, what they do
    KeyChannel user = KeyChannel::LOCAL;  // whose keys and whose history
    std::size_t back = 0;                 // history steps shown back from the typed line
    std::string typed;                    // the typed line, while the history is shown
};

// A control character shows as a caret and a letter.
int width_of(const Edit& e, int from, int to) {
    int columns = 0;
    for (int i = from; i < to; ++i)
        columns += is_control(static_cast<unsigned char>(e.buffer[i])) ? 2 : 1;
    return columns;
}

void put_repeated(int ch, int count) {
    for (int i = 0; i < count; ++i) stream_putc(ch, STREAM_OUT);
}

void show(const Edit& e, int from, int to) {
    for (int i = from; i < to; ++i) con_putcaret(static_cast<unsigned char>(e.buffer[i]));
}

// Backspaces to go left, the characters themselves again to go right.
void move_to(Edit& e, int position) {
    if (position < e.cursor)
        put_repeated(CHAR_BS, width_of(e, position, e.cursor));
    else
        show(e, e.cursor, position);
    e.cursor = position;
}

// The line from the cursor on drawn again after a change, `cleared` columns
// blanked behind it, and the cursor back where it stands.
void redraw_tail(const Edit& e, int cleared) {
    show(e, e.cursor, e.length);
    put_repeated(CHAR_SPACE, cleared);
    put_repeated(CHAR_BS, width_of(e, e.cursor, e.length) + cleared);
}

void insert(Edit& e, int key) {
    std::memmove(e.buffer + e.cursor + 1, e.buffer + e.cursor,
                 static_cast<std::size_t>(e.length - e.cursor));
    e.buffer[e.cursor] = static_cast<char>(key);
    ++e.length;
    con_putcaret(key);
    ++e.cursor;
    if (e.cursor < e.length) redraw_tail(e, 0);
}

// Takes out the characters from `from` up to `to`; the cursor ends at `from`.
void remove_range(Edit& e, int from, int to) {
    if (from >= to) return;
    move_to(e, from);
    int cleared = width_of(e, from, to);
    std::memmove(e.buffer + from, e.buffer + to, static_cast<std::size_t>(e.length - to));
    e.length -= to - from;
    redraw_tail(e, cleared);
}

bool from_local_keyboard(const Edit& e) {
    return e.source.keys == LineSource::Keys::LOCAL_KEYBOARD;
}

// The rub-out of the last character: "\b \b", twice for a control character
// shown as two. In the editor through con_puts, so Ctrl-S pauses it; in a
// local answer without the key checks.
void rub_out_last(Edit& e) {
    unsigned char removed = static_cast<unsigned char>(e.buffer[e.length - 1]);
    int columns = is_control(removed) ? 2 : 1;
    for (int i = 0; i < columns; ++i) {
        if (from_local_keyboard(e))
            stream_puts("\b \b", STREAM_OUT);
        else
            con_puts("\b \b");
    }
    --e.length;
    e.cursor = e.length;
}

void rub_out(Edit& e) {
    if (e.cursor == 0) {
        if (!from_local_keyboard(e)) con_beep();
    } else if (e.cursor == e.length) {
        rub_out_last(e);
    } else {
        remove_range(e, e.cursor - 1, e.cursor);
    }
}

void clear_line(Edit& e) {
    move_to(e, e.length);
    while (e.length > 0) rub_out_last(e);
}

void recall(Edit& e) {
    move_to(e, e.length);
    int total = std::min(e.recall_length, e.max);
    for (; e.length < total; ++e.length) {
        e.buffer[e.length] = e.recall[e.length];
        con_putcaret(static_cast<unsigned char>(e.recall[e.length]));
    }
    e.cursor = e.length;
}

void go_home(Edit& e) {
    move_to(e, 0);
}
void go_end(Edit& e) {
    move_to(e, e.length);
}
void go_left(Edit& e) {
    if (e.cursor > 0) move_to(e, e.cursor - 1);
}
void go_right(Edit& e) {
    if (e.cursor < e.length) move_to(e, e.cursor + 1);
}
void delete_here(Edit& e) {
    if (e.cursor < e.length) remove_range(e, e.cursor, e.cursor + 1);
}
void kill_to_end(Edit& e) {
    remove_range(e, e.cursor, e.length);
}
void kill_to_start(Edit& e) {
    remove_range(e, 0, e.cursor);
}
void kill_word(Edit& e) {
    int from = e.cursor;
    while (from > 0 && e.buffer[from - 1] == ' ') --from;
    while (from > 0 && e.buffer[from - 1] != ' ') --from;
    remove_range(e, from, e.cursor);
}
void ignore(Edit&) {}

// The whole line becomes `text` (cut to the line's room), the cursor at its end.
void replace_line(Edit& e, const std::string& text) {
    move_to(e, 0);
    int old_width = width_of(e, 0, e.length);
    e.length = std::min(static_cast<int>(text.size()), e.max);
    std::memcpy(e.buffer, text.data(), static_cast<std::size_t>(e.length));
    show(e, 0, e.length);
    e.cursor = e.length;
    int gone = old_width - width_of(e, 0, e.length);
    put_repeated(CHAR_SPACE, gone);
    put_repeated(CHAR_BS, gone);
}

void history_older(Edit& e) {
    if (!e.source.history || e.back >= history_size(e.user)) return;
    if (e.back == 0) e.typed.assign(e.buffer, static_cast<std::size_t>(e.length));
    ++e.back;
    replace_line(e, history_line(e.user, e.back));
}

void history_newer(Edit& e) {
    if (e.back == 0) return;
    --e.back;
    replace_line(e, e.back == 0 ? e.typed : history_line(e.user, e.back));
}

using EditAction = void (*)(Edit&);

struct ControlKey {
    int key;                  // the key's code
    EditAction action;        // what it does
    bool yields_to_stop_key;  // a stop key set to this code keeps it a plain character
};

constexpr ControlKey CONTROL_KEYS[] = {
    {KEY_BS, rub_out, false},        {KEY_DEL, rub_out, false},
    {KEY_CTRL_X, clear_line, false}, {KEY_CTRL_R, recall, false},
    {KEY_CTRL_A, go_home, true},     {KEY_CTRL_E, go_end, true},
    {KEY_CTRL_K, kill_to_end, true}, {KEY_CTRL_U, kill_to_start, true},
    {KEY_CTRL_W, kill_word, true},
};

struct SequenceKey {
    EditKey key;        // a key sent as an escape sequence
    EditAction action;  // what it does
};

constexpr SequenceKey SEQUENCE_KEYS[] = {
    {EditKey::UP, history_older},   {EditKey::DOWN, history_newer}, {EditKey::LEFT, go_left},
    {EditKey::RIGHT, go_right},     {EditKey::HOME, go_home},       {EditKey::END, go_end},
    {EditKey::DELETE, delete_here}, {EditKey::OTHER, ignore},
};

// Without the editing keys only BS and DEL act; the other control keys are
// kept as characters or dropped.
EditAction control_action(const Edit& e, int key) {
    if (e.source.controls != LineSource::Controls::EDIT) {
        if (key == KEY_BS || key == KEY_DEL) return rub_out;
        if (is_control(key) && e.source.controls == LineSource::Controls::DROP) return ignore;
        return nullptr;
    }
    for (const ControlKey& c : CONTROL_KEYS) {
        if (c.key != key) continue;
        if (c.yields_to_stop_key && key == settings().stop_key) return nullptr;
        return c.action;
    }
    return nullptr;
}

EditAction sequence_action(EditKey key) {
    for (const SequenceKey& s : SEQUENCE_KEYS) {
        if (s.key == key) return s.action;
    }
    return ignore;
}

struct EditInput {
    int key;              // a plain key, or 0 for a sequence
    EditAction sequence;  // the action of a sequence key
};

// A key, or a whole escape sequence however its bytes were split. Bytes that
// make no sequence, or that stop short of one for longer than the wait, are
// the keys they were: ESC now, the rest queued for the next reads.
EditInput read_input(const Edit& e) {
    if (from_local_keyboard(e)) return {kbd_getkey(), nullptr};
    int key = con_getkey();
    if (key != KEY_ESC || e.source.controls != LineSource::Controls::EDIT) return {key, nullptr};
    int bytes[SEQUENCE_MAX] = {KEY_ESC};
    std::size_t count = 1;
    Micros deadline = clock().now() + KEY_SEQUENCE_WAIT_US;
    for (;;) {
        SequenceStep step = sequence_step(bytes, count);
        if (step.state == SequenceState::COMPLETE) return {0, sequence_action(step.key)};
        if (step.state == SequenceState::NONE) break;
        int next = con_getkey_until(deadline);
        // Host mode ended meanwhile: the line ends, and the caller's bytes with it.
        if (con_channel() != e.user) return {KEY_CR, nullptr};
        if (next == 0) break;
        bytes[count++] = next;
    }
    con_ungetkeys(bytes + 1, count - 1);
    return {KEY_ESC, nullptr};
}

// A caller whose terminal echoes its own typing (telnet's DONT ECHO) gets
// no echo from the editor; the host's screen still shows the line. Scoped
// to one key's echo, so that a host message typed meanwhile still reaches
// the caller. A local answer's echo is left as the switches have it.
class CallerEchoOff {
  public:
    explicit CallerEchoOff(const Edit& e)
        : off_(!from_local_keyboard(e) && caller_served() && output_mirrored() &&
               !caller_echo_wanted()) {
        if (off_) set_output_mirrored(false);
    }
    ~CallerEchoOff() {
        if (off_) set_output_mirrored(true);
    }
    CallerEchoOff(const CallerEchoOff&) = delete;
    CallerEchoOff& operator=(const CallerEchoOff&) = delete;

  private:
    bool off_;
};

// CR ends the line, and LF where the source says so. In the editor a key at
// a full line ends it too; a local answer ignores keys past its room.
bool ends_line(const Edit& e, int key) {
    if (key == KEY_CR || (e.source.lf_ends && key == CHAR_LF)) return true;
    return !from_local_keyboard(e) && e.length >= e.max;
}

void take_keys(Edit& e) {
    for (;;) {
        EditInput in = read_input(e);
        CallerEchoOff echo_for_caller(e);
        if (ends_line(e, in.key)) break;
        EditAction action = in.sequence ? in.sequence : control_action(e, in.key);
        if (action)
            action(e);
        else if (e.length < e.max)
            insert(e, in.key);
    }
    CallerEchoOff echo_for_caller(e);
    con_newline();
}

// The editor's previous line, for Ctrl-R.
void keep_recall(Edit& e, const char* buffer) {
    std::strncpy(e.recall, buffer, CON_LINE_MAX);
    e.recall[CON_LINE_MAX] = '\0';
    e.recall_length = static_cast<int>(std::strlen(e.recall));
}

}  // namespace

void read_line(char* buffer, int max, const LineSource& source) {
    Edit e;
    e.buffer = buffer;
    e.max = max;
    e.source = source;
    e.user = con_channel();
    if (source.controls == LineSource::Controls::EDIT) keep_recall(e, buffer);
    if (from_local_keyboard(e)) {
        take_keys(e);
    } else {
        if (caller_served()) caller_offer_echo(true);  // the editor echoes a caller's typing
        bool saved_display = local_display_on();
        set_local_display(true);
        take_keys(e);
        set_local_display(saved_display);
    }
    buffer[e.length] = '\0';
}

void con_readline(char* buffer, int max) {
    read_line(buffer, max, {});
}

void kbd_read_line(char* line, int max, LocalLineForm form) {
    using Controls = LineSource::Controls;
    read_line(line, max,
              {.keys = LineSource::Keys::LOCAL_KEYBOARD,
               .controls = form.keeps_controls ? Controls::KEEP : Controls::DROP,
               .lf_ends = form.lf_ends});
}

void con_readline_prompt(char* buffer, int max) {
    KeyChannel user = con_channel();
    read_line(buffer, max, {.history = true});
    // A line cut short by the end of host mode is nobody's history.
    if (con_channel() != user) return;
    history_add(user, buffer, keyboard().interactive());
}

}  // namespace zek
