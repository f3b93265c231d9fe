// Where every character of the standard streams goes: to the modem while
// mirroring is on, to the screen unless the local display is off.
#include "console/output.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "console/caller_link.h"
#include "console/durations.h"
#include "console/input.h"
#include "console/typeahead.h"
#include "core/resettable.h"
#include "core/settings.h"

namespace zek {
namespace {

struct OutputState {
    bool mirror = false;    // every character also goes to the modem
    bool display = true;    // standard output shows on the screen
    int pending_key = 0;    // last key the pause check found, until taken
    int screen_column = 0;  // where screen_putc believes the cursor stands
};
OutputState out;
const Resettable out_resets{console_output_reset};

// The pacing wait after a character sent to the modem: the full pace for
// control codes below 20, a third of it for the rest.
void pace_after(int ch) {
    int pace = settings().pace;
    if (pace <= 0) return;
    int turns = ch < 20 ? pace : pace / 3;
    sleep_for(turns * PACE_TURN_US);
}

// Formats into a buffer that grows for long texts; calls `emit` per character.
template <typename Emit>
void format_each(const char* format, va_list args, Emit emit) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        for (int i = 0; i < n; ++i) emit(static_cast<unsigned char>(small[i]));
        return;
    }
    char* big = new char[static_cast<std::size_t>(n) + 1];
    std::vsnprintf(big, static_cast<std::size_t>(n) + 1, format, args);
    for (int i = 0; i < n; ++i) emit(static_cast<unsigned char>(big[i]));
    delete[] big;
}

// Control codes that can put a terminal into another state (ESC begins
// sequences, SO and SI switch character sets); BEL, BS, TAB, LF and CR only
// ring or move the cursor.
bool switches_terminal(int ch) {
    return ch < CHAR_SPACE && ch != CHAR_BEL && ch != CHAR_BS && ch != CHAR_TAB && ch != CHAR_LF &&
           ch != CHAR_CR;
}

// What the run writer makes of each byte: text (printable and DEL), the two
// line ends, the other controls that only ring or move the cursor, and the
// rest, which the caret writer changes.
enum class ByteKind : unsigned char { other, text, cr, lf, moves };

constexpr std::array<ByteKind, 256> BYTE_KINDS = [] {
    std::array<ByteKind, 256> kinds{};
    for (int b = CHAR_SPACE; b <= CHAR_DEL; ++b) kinds[b] = ByteKind::text;
    kinds[CHAR_CR] = ByteKind::cr;
    kinds[CHAR_LF] = ByteKind::lf;
    kinds[CHAR_BEL] = kinds[CHAR_BS] = kinds[CHAR_TAB] = ByteKind::moves;
    return kinds;
}();

// The letter of a control character's caret form: ^@ for NUL to ^_ for 31,
// and ^? for DEL.
int caret_letter(int ch) {
    return ch == CHAR_DEL ? '?' : ch + '@';
}

}  // namespace

std::size_t visible_control(int ch, char* shown) {
    std::size_t n = 0;
    if (is_c1_control(ch)) {
        shown[n++] = 'M';
        shown[n++] = '-';
        ch -= 0x80;
    }
    shown[n++] = '^';
    shown[n++] = static_cast<char>(caret_letter(ch));
    return n;
}

void console_output_reset() {
    out = OutputState{};
}

bool output_mirrored() {
    return out.mirror;
}

void set_output_mirrored(bool on) {
    out.mirror = on;
}

bool local_display_on() {
    return out.display;
}

void set_local_display(bool on) {
    out.display = on;
}

void output_hook(int ch, Stream stream) {
    if (out.mirror) {
        caller_put_byte(ch);
        pace_after(ch);
    }
    if (!out.display && stream == STREAM_OUT) return;
    char c = static_cast<char>(ch);
    if (caller_served() && (switches_terminal(ch) || is_c1_control(ch))) {
        // What a caller sends never drives the host's terminal.
        char shown[4];
        screen().write(stream, shown, visible_control(ch, shown));
        return;
    }
    screen().write(stream, &c, 1);
}

void stream_putc(int ch, Stream stream) {
    if (ch == '\n') output_hook('\r', stream);
    output_hook(ch, stream);
}

void stream_puts(const char* text, Stream stream) {
    for (; *text; ++text) stream_putc(static_cast<unsigned char>(*text), stream);
}

void stream_write(const char* data, std::size_t size, Stream stream) {
    for (std::size_t i = 0; i < size; ++i) output_hook(static_cast<unsigned char>(data[i]), stream);
}

void stream_printf(Stream stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_each(format, args, [stream](int ch) { stream_putc(ch, stream); });
    va_end(args);
}

// The keys that arrived since the last check stay queued for the next read;
// only the keys that act on output are used up: Ctrl-S with the key that
// resumes after it, and Ctrl-C, which stops a string. The last other key is
// reported, as the key typed meanwhile. While a caller is served the host's
// keys are looked at here too, so a long listing cannot hold them off. When
// the user changes meanwhile (the release key, a lost carrier, at the pause
// or here), the key is Ctrl-C: the output of the command that began for the
// other user stops.
int con_checkkey() {
    unsigned session = caller_session();
    if (caller_served()) caller_watch();
    con_gather_keys();
    KeyChannel channel = con_channel();
    int found = 0;
    for (int key; (key = typeahead_next_unseen(channel)) != 0;) {
        if (key == KEY_CTRL_S) {
            typeahead_drop_seen(channel, key);
            if (typeahead_take_unseen(channel) == 0) con_wait_new_key(WAIT_FOREVER);
            continue;
        }
        found = key;
        if (key == KEY_CTRL_C) {
            typeahead_drop_seen(channel, key);
            if (channel == KeyChannel::CALLER) caller_note_interrupt();
            break;
        }
    }
    if (caller_session() != session) found = KEY_CTRL_C;
    if (found != 0) out.pending_key = found;
    return found;
}

void con_usekey(int key) {
    typeahead_drop_seen(con_channel(), key);
}

int con_takekey() {
    int key = out.pending_key;
    out.pending_key = 0;
    return key;
}

int con_putc(int ch) {
    int key = con_checkkey();
    stream_putc(ch, STREAM_OUT);
    return key;
}

int con_write_text(const char* text, std::size_t size) {
    int key = con_checkkey();
    if (key != 0) return key;
    if (out.mirror && settings().pace > 0) {
        for (std::size_t i = 0; i < size; ++i)
            stream_putc(static_cast<unsigned char>(text[i]), STREAM_OUT);
        return key;
    }
    std::string wire;
    wire.reserve(size + size / 8 + 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') wire += '\r';
        wire += text[i];
    }
    if (out.mirror)
        caller_put_bytes(reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
    if (!out.display) return key;
    if (!caller_served()) {
        screen().write(STREAM_OUT, wire.data(), wire.size());
        return key;
    }
    // What a caller sends never drives the host's terminal (as output_hook).
    std::string shown;
    shown.reserve(wire.size());
    for (char c : wire) {
        int ch = static_cast<unsigned char>(c);
        if (switches_terminal(ch) || is_c1_control(ch)) {
            char form[4];
            shown.append(form, visible_control(ch, form));
        } else {
            shown += c;
        }
    }
    screen().write(STREAM_OUT, shown.data(), shown.size());
    return key;
}

int con_puts(const char* text) {
    for (; *text; ++text) {
        if (con_putc(static_cast<unsigned char>(*text)) == KEY_CTRL_C) break;
    }
    return con_takekey();
}

int con_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_each(format, args, [](int ch) { con_putc(ch); });
    va_end(args);
    return con_takekey();
}

int con_printf_to(int flags, const char* format, ...) {
    bool saved_display = out.display;
    bool saved_mirror = out.mirror;
    out.display = (flags & CON_SCREEN) != 0;
    out.mirror = (flags & CON_MODEM) != 0;
    va_list args;
    va_start(args, format);
    format_each(format, args, [](int ch) { con_putc(ch); });
    va_end(args);
    out.display = saved_display;
    out.mirror = saved_mirror;
    return con_takekey();
}

void con_newline() {
    stream_putc('\n', STREAM_OUT);
}

void con_beep() {
    stream_putc('\a', STREAM_OUT);
}

void con_putcaret(int ch) {
    if (is_control(ch)) {
        stream_putc('^', STREAM_OUT);
        stream_putc(caret_letter(ch), STREAM_OUT);
    } else {
        stream_putc(ch, STREAM_OUT);
    }
}

void screen_out(int ch) {
    char c = static_cast<char>(ch);
    screen().write(STREAM_OUT, &c, 1);
}

void screen_puts(const char* text) {
    for (; *text; ++text) screen_out(static_cast<unsigned char>(*text));
}

std::size_t screen_write_run(const unsigned char* bytes, std::size_t size, bool raw,
                             bool line_ends) {
    int column = out.screen_column;
    std::size_t n = 0;
    for (; n < size; ++n) {
        ByteKind kind = BYTE_KINDS[bytes[n]];
        if (kind == ByteKind::text) {
            ++column;
        } else if ((kind == ByteKind::cr || kind == ByteKind::lf) && line_ends) {
            if (kind == ByteKind::lf && column != 0 && !raw) break;
            column = 0;
        } else if (!(kind == ByteKind::moves && raw)) {
            break;
        }
    }
    if (n == 0) return 0;
    screen().write(STREAM_OUT, reinterpret_cast<const char*>(bytes), n);
    if (!raw) out.screen_column = column;
    return n;
}

void screen_putc(int byte) {
    int& column = out.screen_column;
    switch (byte) {
        case CHAR_BEL:
            screen_out(7);
            ++column;
            return;
        case CHAR_BS:
            if (column > 0) {
                screen_out(8);
                --column;
            }
            return;
        case CHAR_TAB:
            do {
                screen_out(' ');
                ++column;
            } while (column % 8 != 0);
            return;
        case CHAR_LF:
            if (column != 0) screen_out('\r');
            screen_out('\n');
            column = 0;
            return;
        case CHAR_CR:
            screen_out('\r');
            column = 0;
            return;
        default:
            break;
    }
    if (byte < CHAR_SPACE || (is_c1_control(byte) && caller_served())) {
        // C1 controls could switch the terminal as ESC does: while a caller
        // is served, a byte from the line never gets to.
        char shown[4];
        std::size_t n = visible_control(byte, shown);
        for (std::size_t i = 0; i < n; ++i) screen_out(static_cast<unsigned char>(shown[i]));
        column += static_cast<int>(n);
    } else {
        screen_out(byte);
        ++column;
    }
}

}  // namespace zek
