// The terminal loop. Received bytes have priority: while they keep coming the
// loop shows and captures them and only looks at the keyboard now and then.
// When nothing is waiting it sleeps until a byte, a key, or the end of the
// quiet time after XOFF, when the buffer is flushed and XON sent.
#include "terminal/term_loop.h"

#include <algorithm>
#include <cstring>

#include "console/delays.h"
#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/byte_maps.h"
#include "core/control.h"
#include "core/results.h"
#include "core/settings.h"
#include "serial/carrier_watch.h"
#include "serial/driver.h"
#include "terminal/capture.h"
#include "terminal/received.h"
#include "terminal/term_display.h"
#include "terminal/text_watch.h"
#include "transfer/kermit/commands.h"
#include "transfer/waiting_request.h"
#include "transfer/zmodem/commands.h"

namespace zek {
namespace {

constexpr unsigned KEYBOARD_LOOK_BYTES = 4096;  // bytes in a row between looks at the keyboard

// One run of the loop; all of it starts afresh at entry.
struct TermRun {
    int wait_char = -1;           // the byte value that ends the loop; -1 none
    TextWatch* texts = nullptr;   // the texts that end the loop, or none
    int matched = 0;              // the number of the text that ended it
    bool xoff_sent = false;       // XOFF went out and the buffer is not yet flushed
    bool quiet = false;           // no byte has been waiting since quiet_since
    Micros quiet_since = 0;       // when the line fell silent
    bool keys_readable = true;    // the keyboard may still give keys
    unsigned burst = 0;           // bytes in a row since the keyboard was looked at
    Micros limit = WAIT_FOREVER;  // when a wait for the character gives up
    CarrierWatch carrier;         // the far end's carrier, once seen on
    bool byte_came = false;       // a byte arrived since the carrier was last looked at
    bool keys_refused = false;    // a key found the far end gone and the user was told
    bool hinted = false;          // the far end's ZRINIT has been pointed out once
};

// XOFF must reach the far end now, not at the next wait: bytes keep coming.
void send_now(int byte) {
    mdm_putc(byte);
    flush_output();
}

// In xon mode: the far end is stopped when the buffer is down to its reserve.
void xoff_at_reserve(TermRun& run) {
    if (cap_free() != CAP_XON_RESERVE) return;
    send_now(CHAR_XOFF);
    run.xoff_sent = true;
}

// Stores the byte that found the capture buffer full: a save makes room
// first (in xon mode at once, else when the user says so), and no byte is
// lost to it. In xon mode the XON waits for the quiet time, as after any XOFF.
void store_after_full(TermRun& run, int c) {
    bool xon = cap_xon();
    if (!xon && !ask_on_own("\a\nCapture buffer FULL - Save Y/N ? ", true)) return;
    cap_save(0);
    cap_store(c);
    if (xon) xoff_at_reserve(run);
}

// The loop waits for a character or a text, as rxwait runs it; else it is
// terminal mode proper, which only the stop key ends.
bool awaiting(const TermRun& run) {
    return run.wait_char != -1 || run.texts != nullptr;
}

// The far end starting a ZMODEM or Kermit send is served at once; a far end
// waiting for a ZMODEM send gets a hint, one waiting for a Kermit send is
// noted. Only in terminal mode proper, and only when allowed.
bool watching_zmodem(const TermRun& run) {
    return !awaiting(run) && (settings().zm_autostart || settings().k_autostart);
}

// What ended a run of received bytes early: its last byte needs something
// done at once.
enum class RunEnd { none, buffer_full, far_sends, far_receives, kermit_sends, kermit_receives };

void act_on_zmodem(TermRun& run, RunEnd end) {
    if (end == RunEnd::far_sends) {
        zm_autostart_receive();
    } else if (end == RunEnd::kermit_sends) {
        kermit_autostart_receive();
    } else if (end == RunEnd::kermit_receives) {
        note_waiting_request(FarRequest::kermit);  // the stop key then S sends by Kermit
    } else if (end == RunEnd::far_receives) {
        note_waiting_request(FarRequest::zmodem);
        if (run.hinted) return;
        run.hinted = true;
        out_printf("\n[the far end waits for a ZMODEM send: the stop key then S sends]\n");
    }
}

RunEnd zmodem_end(ZAutoStart z) {
    if (z == ZAutoStart::far_sends) return RunEnd::far_sends;
    if (z == ZAutoStart::far_receives) return RunEnd::far_receives;
    return RunEnd::none;
}

// Byte i of `bytes` through the ZMODEM watch, which shows the bytes from
// `from` up to it when it must show something else first (bytes it held
// and now lets go) or keeps this one off the screen; `from` is then the
// first byte not yet shown. What the byte ends the run for.
// The Kermit watch sees every byte and keeps none off the screen.
RunEnd watch_byte(const unsigned char* bytes, std::size_t i, std::size_t& from) {
    KAutoStart k = kermit_autostart_feed(bytes[i]);
    if (settings().zm_autostart) {
        ZWatchStep step = zm_autostart_step(bytes[i]);
        if (step.released > 0 || !step.shown) {
            term_received(bytes + from, i - from);
            term_received(zm_autostart_released(), step.released);
            from = step.shown ? i : i + 1;
        }
        RunEnd z = zmodem_end(step.start);
        if (z != RunEnd::none) return z;
    }
    if (k == KAutoStart::far_sends && settings().k_autostart) return RunEnd::kermit_sends;
    if (k == KAutoStart::far_receives) return RunEnd::kermit_receives;
    return RunEnd::none;
}

// Stores the bytes while capture is on and feeds the ZMODEM watch, one by
// one as they came, up to the first byte after which something must be done
// before the next: returns how many bytes that is, and in `end` what. While
// the watch runs it shows the bytes as it lets them pass (the byte that
// found the capture buffer full is left to the caller).
std::size_t store_and_watch(TermRun& run, const unsigned char* bytes, std::size_t size,
                            RunEnd& end) {
    bool capturing = cap_capturing();
    bool xon = cap_xon();
    bool watch = watching_zmodem(run);
    std::size_t from = 0;  // the first byte not yet shown
    std::size_t i = 0;
    for (; i < size; ++i) {
        if (capturing && cap_store(bytes[i]) == CAP_FULL) {
            end = RunEnd::buffer_full;  // the save, and the ZMODEM watch, after the run
            break;
        }
        if (capturing && xon) xoff_at_reserve(run);
        if (watch && (end = watch_byte(bytes, i, from)) != RunEnd::none) {
            ++i;
            break;
        }
    }
    if (watch && i > from) term_received(bytes + from, i - from);
    return end == RunEnd::buffer_full ? i + 1 : i;
}

// Held pads are shown before a sleep: nothing may follow them for a while.
void show_held_pads() {
    if (std::size_t n = zm_autostart_release_pads()) term_received(zm_autostart_released(), n);
}

// How many of the bytes to take: up to the end of the first awaited text
// that arrives in them (run.matched then names it), or all.
std::size_t up_to_text(TermRun& run, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        run.matched = run.texts->feed(bytes[i]);
        if (run.matched != 0) return i + 1;
    }
    return size;
}

// Takes a run of received bytes from the driver's queue, up to the wait
// character, and stores, shows and watches them as byte by byte: the byte
// that found the capture buffer full is shown after the question and the
// save, and a ZMODEM start is acted on right after its last byte, with the
// bytes after it still queued. TERM_MATCHED when the run ended with the wait
// character.
int receive_run(TermRun& run) {
    const unsigned char* bytes = nullptr;
    std::size_t size = std::min<std::size_t>(mdm_peek(&bytes), KEYBOARD_LOOK_BYTES - run.burst);
    if (size == 0) return 0;
    if (run.wait_char >= 0) {
        const void* found = std::memchr(bytes, run.wait_char, size);
        if (found)
            size = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes) + 1;
    }
    if (run.texts) size = up_to_text(run, bytes, size);
    RunEnd end = RunEnd::none;
    bool watch = watching_zmodem(run);
    if (cap_capturing() || watch) size = store_and_watch(run, bytes, size, end);
    auto last = static_cast<unsigned char>(bytes[size - 1]);
    if (!watch) term_received(bytes, end == RunEnd::buffer_full ? size - 1 : size);
    mdm_consume(size);
    run.burst += static_cast<unsigned>(size);
    if (end == RunEnd::buffer_full) {
        store_after_full(run, last);
        std::size_t from = 0;
        if (watch) end = watch_byte(&last, 0, from);
        if (from == 0) term_received(&last, 1);
    }
    act_on_zmodem(run, end);
    return last == run.wait_char || run.matched != 0 ? TERM_MATCHED : 0;
}

// A pause after a byte sent, as the txdelay setting asks, for a far end that
// loses what comes faster than it reads: longer after a line end. The byte
// goes out first, so the pause falls between it and the next.
void pause_after(int byte) {
    const Settings& s = settings();
    std::uint16_t ms = (byte == '\r' || byte == '\n') ? s.tx_line_delay_ms : s.tx_char_delay_ms;
    if (ms == 0) return;
    sleep_for(Micros{ms} * 1000);  // the wait sends what is queued for the line first
}

// One byte of a key to the line, through the omap setting's byte maps.
void send_mapped(int key) {
    unsigned char out[2];
    std::size_t n = map_byte(settings().out_map, static_cast<unsigned char>(key), out);
    for (std::size_t i = 0; i < n; ++i) {
        mdm_putc(out[i]);
        pause_after(out[i]);
    }
}

// A typed key to the line: Enter as the enter setting says, and shown on the
// screen when local echo is on. While the far end is gone keys are not sent,
// and the first one after the loss says so.
void send_key(TermRun& run, int key) {
    if (run.carrier.lost) {
        if (!run.keys_refused)
            out_printf(run.carrier.away ? "\n*** The device is gone: keys are not sent ***\n"
                                        : "\n*** No carrier: keys are not sent ***\n");
        run.keys_refused = true;
        return;
    }
    if (key == '\r' && settings().enter != EnterSends::cr) {
        if (settings().enter == EnterSends::crlf) send_mapped('\r');
        send_mapped('\n');
    } else {
        send_mapped(key);
    }
    if (settings().local_echo) term_echo(key);
}

// One look at the keyboard. TERM_QUIT when the stop key came twice, or when
// the keyboard's input has ended and no wait character can end the loop.
int look_at_keyboard(TermRun& run) {
    if (!run.keys_readable) return 0;
    KeyLook look = kbd_look();  // keys typed ahead of term first, in order
    if (look.what == KeyLook::What::ended) {
        run.keys_readable = false;
        return awaiting(run) ? 0 : TERM_QUIT;
    }
    if (look.what != KeyLook::What::key) return 0;
    int key = look.key;  // NUL (Ctrl-@) is a key like any other
    int stop = settings().stop_key;
    if (key != stop) {
        send_key(run, key);
        return 0;
    }
    int second = kbd_timedkey(1);
    if (second == stop) return TERM_QUIT;
    if (second == KEY_TIMEOUT)
        send_key(run, stop);
    else
        term_escape(second);
    return 0;
}

// The far end's carrier, watched the one way transfers watch it. While a
// character is awaited, a far end that has gone can send nothing more, so
// the wait ends (its last bytes, which may trail the hang-up a little, are
// read first); in terminal mode the loss and the return are told once each.
// A line whose carrier was never seen on (a plain cable) is looked at by
// terminal mode only after a byte came, so that a real port's modem lines
// are not watched without need. A device line whose device went away is
// waited for, and its return told. TERM_HUNG_UP ends the loop.
int watch_carrier(TermRun& run, Micros& deadline) {
    bool waiting = awaiting(run);
    bool away = run.carrier.away || mdm_line_away();
    if (!waiting && !away && !run.carrier.seen && !run.byte_came) return 0;
    run.byte_came = false;
    if (run.carrier.lost) {
        bool was_away = run.carrier.away;
        if (!carrier_back(run.carrier)) return 0;
        run.keys_refused = false;
        out_printf(was_away ? "\n*** The device is back ***\n" : "\n*** Carrier back ***\n");
    } else if (carrier_gone(run.carrier, deadline)) {
        if (waiting) return TERM_HUNG_UP;
        if (run.carrier.away)
            out_printf("\n*** The device is gone: waiting for %s ***\n", mdm_line_name().c_str());
        else
            out_printf("\n*** Carrier lost ***\n");
    }
    return 0;
}

// Nothing is waiting: flush the buffer once the line has been quiet long
// enough after XOFF, or write the capture to its file once it has been quiet
// for a second; else sleep until a byte, a key, or the first of those
// moments. A result other than 0 ends the loop.
int idle(TermRun& run) {
    Micros now = clock().now();
    if (awaiting(run) && now >= run.limit) return TERM_TIMEOUT;
    if (!run.quiet) {
        run.quiet = true;
        run.quiet_since = now;
    }
    Micros deadline = WAIT_FOREVER;
    if (run.xoff_sent) {
        deadline = run.quiet_since + QUIET_TURNS * quiet_turn(mdm_wire_pace());
        if (now >= deadline) {
            run.xoff_sent = false;
            cap_save(1);
            return 0;
        }
    }
    if (run.limit < deadline) deadline = run.limit;
    if (cap_unflushed()) {
        Micros due = run.quiet_since + CAPTURE_IDLE_FLUSH_US;
        if (now >= due) {
            cap_flush_idle();
            return 0;
        }
        if (due < deadline) deadline = due;
    }
    if (int over = watch_carrier(run, deadline)) return over;
    show_held_pads();
    term_display_follow_size();
    // One wait per turn: whatever woke it, the next turn looks at the line
    // and the keyboard again, so a keyboard at its end is noticed there.
    clock().wait(WAIT_LINE | (run.keys_readable ? WAIT_KEYBOARD : 0), deadline);
    return 0;
}

// The first line says how to quit; the second that it takes the stop key
// twice, and where the other escape keys are found.
void show_banner() {
    out_printf("  -  Terminal Mode. Press ");
    con_putcaret(settings().stop_key);
    out_printf(" to Quit\n");
    out_printf("     Stop key twice leaves; stop key then ? lists the keys\n\n\a");
}

int run_loop(TermRun& run, unsigned limit_units) {
    if (limit_units > 0) run.limit = clock().now() + scaled_duration(KEY_WAIT_UNIT_US, limit_units);
    run.carrier = carrier_watch_begin();
    mdm_offer_echo(0);  // nothing here echoes a caller's keys: their terminal should
    // Keys from a pipe or file are the commands after this one, unless only
    // the stop key can end the loop: then they are the session's keys.
    run.keys_readable = !awaiting(run) || keyboard().interactive();
    if (!awaiting(run)) show_banner();
    for (;;) {
        if (mdm_ready()) {
            // A device that came back is said to be back before its first bytes.
            if (run.carrier.away) {
                Micros deadline = WAIT_FOREVER;
                watch_carrier(run, deadline);
            }
            run.quiet = false;
            run.byte_came = true;
            if (receive_run(run) == TERM_MATCHED) return TERM_MATCHED;
            if (run.burst < KEYBOARD_LOOK_BYTES) continue;
            run.burst = 0;
            if (look_at_keyboard(run) == TERM_QUIT) return TERM_QUIT;
            if (clock().now() >= run.limit) return TERM_TIMEOUT;
            continue;
        }
        run.burst = 0;
        if (look_at_keyboard(run) == TERM_QUIT) return TERM_QUIT;
        if (int over = idle(run)) return over;
    }
}

}  // namespace

int term_send_break() {
    if (mdm_break()) return RESULT_TRUE;
    err_printf("\nThis line cannot send a BREAK\n");
    return RESULT_FALSE;
}

// The display's state lives for one run: what it holds is shown and the
// far end's screen modes are put back on every way out. What was captured
// goes to the file as the loop ends, as after a quiet second.
int term_loop(int wait_char, unsigned limit_units) {
    TermRun run;
    run.wait_char = wait_char;
    term_display_begin();
    term_received_begin(wait_char == -1);
    int result = run_loop(run, limit_units);
    if (std::size_t n = zm_autostart_release_all()) term_received(zm_autostart_released(), n);
    term_received_end();
    term_display_end();
    cap_flush_idle();
    return result;
}

int term_loop_for_texts(TextWatch& texts, unsigned limit_units, int& matched) {
    TermRun run;
    run.texts = &texts;
    term_display_begin();
    term_received_begin(false);
    int result = run_loop(run, limit_units);
    term_received_end();
    term_display_end();
    cap_flush_idle();
    matched = run.matched;
    return result;
}

}  // namespace zek
