// The output half of the user console: the two switches that decide where text
// goes, the one hook that every character of the standard streams passes, the
// console layer with its pause and stop keys, and the screen writer that
// terminal mode uses for bytes from the line.
#pragma once

#include <cstddef>

#include "core/control.h"
#include "platform/platform.h"

namespace zek {

constexpr int CON_MODEM = 1;   // con_printf_to: send to the modem
constexpr int CON_SCREEN = 2;  // con_printf_to: show on the screen

// The switches: every character also goes to the modem (host mode and the
// CON_MODEM form); standard output shows on the screen (echo on).
// Back to the start values (the reset list's entry; tests between runs).
void console_output_reset();
bool output_mirrored();
void set_output_mirrored(bool on);
bool local_display_on();
void set_local_display(bool on);

// The stream layer: LF goes out as CR LF, every character through output_hook.
void output_hook(int ch, Stream stream);
void stream_putc(int ch, Stream stream);
void stream_puts(const char* text, Stream stream);
// Block write: each byte to the hook unchanged.
void stream_write(const char* data, std::size_t size, Stream stream);
// printf-style output to a stream without key checks.
void stream_printf(Stream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define err_printf(...) stream_printf(::zek::STREAM_ERR, __VA_ARGS__)
#define out_printf(...) stream_printf(::zek::STREAM_OUT, __VA_ARGS__)

// The console layer on standard output; each returns the key the user typed
// meanwhile, or 0.
int con_checkkey();
int con_takekey();
// The key a check reported is acted on (type's skip and end keys): it is used
// up rather than left queued for the next read.
void con_usekey(int key);
int con_putc(int ch);
// A run of text (a line, or up to CON_RUN_MAX bytes of one) as con_putc of
// each byte would write it, but at once: one key check (the host's keys, the
// pause and stop keys) before it, then one piece to the caller and one to
// the screen (with pacing on, byte by byte). When the check found a key
// typed meanwhile nothing is written and the key is returned; a second call
// writes the run, the key being no longer new.
constexpr std::size_t CON_RUN_MAX = 4096;
int con_write_text(const char* text, std::size_t size);
int con_puts(const char* text);
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int con_printf_to(int flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
void con_newline();
void con_beep();
void con_putcaret(int ch);

// Control characters, as the program classes them: 0-31 and 127. Bytes from
// 128 up are printable characters here, shown and stored as they are.
inline bool is_control(int ch) {
    return (ch >= CHAR_NUL && ch < CHAR_SPACE) || ch == CHAR_DEL;
}

// The 8-bit controls 0x80-0x9F (alone or as the second byte of UTF-8's
// C2 80-9F): a terminal may take them as ESC sequences.
inline bool is_c1_control(int ch) {
    return ch >= 0x80 && ch <= 0x9F;
}
// Writes the visible form of a C0 or C1 control (^X, M-^X) into `shown`
// (4 bytes); returns its length.
std::size_t visible_control(int ch, char* shown);

// The screen writer: straight to the screen, never mirrored.
void screen_out(int ch);
void screen_puts(const char* text);
void screen_putc(int byte);
// Writes in one piece the longest leading run of bytes that go to the screen
// as they are, and returns its length. Caret writer (`raw` false): printable
// characters and DEL, and with `line_ends` CR, and LF where the column is 0
// (elsewhere screen_putc puts a CR before it); the column is counted as
// screen_putc counts it. Raw (`raw`, pass-through text, written as
// screen_out writes it, columns not counted): the same and BEL, BS and TAB.
std::size_t screen_write_run(const unsigned char* bytes, std::size_t size, bool raw,
                             bool line_ends);

}  // namespace zek
