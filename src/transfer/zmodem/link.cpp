// The line under a ZMODEM session. Reads take what the driver's queue holds
// in one piece; a wait sleeps until a byte, a key or the timeout.
#include "transfer/zmodem/link.h"

#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/control.h"
#include "core/settings.h"
#include "serial/driver.h"

namespace zek {
namespace {

constexpr int CANCEL_CANS = 8;
constexpr Micros PROGRESS_EVERY_US = 250000;  // the progress line's refresh
constexpr int PROGRESS_WIDTH = 72;            // blanks that clear the progress line

bool keyboard_watched() {
    return keyboard().interactive();
}

// A rate in bytes per second, shown with a unit.
void show_rate(double bytes, double seconds) {
    double rate = seconds > 0 ? bytes / seconds : 0;
    if (rate >= 1e6)
        out_printf("%.1f MB/s", rate / 1e6);
    else
        out_printf("%.1f kB/s", rate / 1e3);
}

}  // namespace

void ZLineInput::watch_line() {
    carrier_ = carrier_watch_begin();
    departures_ = mdm_departures();
}

bool ZLineInput::far_end_gone() {
    if (carrier_.lost) return true;
    if (mdm_departures() == departures_) return false;
    carrier_.lost = true;
    out_printf("\nCarrier lost\n");
    return true;
}

long ZLineInput::fill(unsigned char* buf, std::size_t max, bool wait) {
    std::size_t n = mdm_take(buf, max);
    if (n > 0 || !wait) return static_cast<long>(n);
    if (far_end_gone()) return ZIN_STOP;
    Micros end = deadline != 0 ? deadline : zm_ticks_from_now(ticks);
    Micros wake = end;
    bool keys = watch_keys && keyboard_watched();
    for (;;) {
        // The take found the line empty: sleep before looking again.
        if (clock().now() < wake) clock().wait(WAIT_LINE | (keys ? WAIT_KEYBOARD : 0), wake);
        n = mdm_take(buf, max);
        if (n > 0) return static_cast<long>(n);
        if (keys && kbd_poll() == settings().stop_key) return ZIN_STOP;
        wake = end;
        if (far_end_gone()) return ZIN_STOP;
        if (carrier_gone(carrier_, wake)) {
            out_printf("\nCarrier lost\n");
            return ZIN_STOP;
        }
        if (clock().now() >= end) return ZIN_TIMEOUT;
    }
}

void ZLink::send() {
    if (out.size() == 0) return;
    mdm_write(out.bytes().data(), out.size());
    out.clear();
}

void ZLink::hex(const ZHeader& h) {
    out.hex_header(h);
    send();
}

void ZLink::bin(const ZHeader& h) {
    out.bin_header(h, crc32);
    send();
}

void ZLink::cancel() {
    unsigned char seq[2 * CANCEL_CANS];
    for (int i = 0; i < CANCEL_CANS; ++i) {
        seq[i] = ZDLE;
        seq[CANCEL_CANS + i] = CHAR_BS;
    }
    out.clear();
    mdm_write(seq, sizeof seq);
}

Micros zm_ticks_from_now(int ticks) {
    return clock().now() + scaled_duration(TRANSFER_TICK_US, ticks);
}

bool zm_stop_key() {
    return keyboard_watched() && kbd_poll() == settings().stop_key;
}

void ZProgress::start(const char* shown_name, std::uint64_t size, std::uint64_t from) {
    name = shown_name;
    total = size;
    first = from;
    started = shown = clock().now();
    drawn = false;
}

void ZProgress::update(std::uint64_t pos) {
    Micros now = clock().now();
    if (now - shown < PROGRESS_EVERY_US) return;
    shown = now;
    drawn = true;
    double seconds = static_cast<double>(now - started) / 1e6;
    double moved = static_cast<double>(pos - first);
    out_printf("\r%llu", static_cast<unsigned long long>(pos));
    if (total > 0) {
        out_printf(" of %llu bytes (%d%%), ", static_cast<unsigned long long>(total),
                   static_cast<int>(pos * 100 / total));
    } else {
        out_printf(" bytes, ");
    }
    show_rate(moved, seconds);
    if (total > pos && moved > 0)
        out_printf(", %.0f s left  ", static_cast<double>(total - pos) * seconds / moved);
}

void ZProgress::finish(std::uint64_t pos, const char* what) {
    double seconds = static_cast<double>(clock().now() - started) / 1e6;
    if (drawn) out_printf("\r%*s", PROGRESS_WIDTH, "");
    out_printf("\r`%s' %s: %llu bytes in %.2f s, ", name, what,
               static_cast<unsigned long long>(pos), seconds);
    show_rate(static_cast<double>(pos - first), seconds);
    out_printf("\n");
}

}  // namespace zek
