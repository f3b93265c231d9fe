/*
 * Counts the bytes of a transfer and shows them as dots or as one line rewritten in place. The
 * state lives in the run: begin resets it and notes the start time, each block adds to it, and
 * completion reads it for the closing totals. Begin must come before the first block, or the count
 * and time of an earlier transfer carry over.
 */
#include "transfer/progress.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "platform/platform.h"
#include "core/settings.h"

namespace zek {
namespace {

constexpr int MARKS_PER_LINE = 50;        // progress marks on one line
constexpr Micros LINE_INTERVAL = 500000;  // the line is rewritten at most this often
constexpr std::size_t LINE_SIZE = 96;     // room for the progress line

// Bytes per second over `elapsed` microseconds; 0 before any time passed.
std::uint64_t rate_of(std::uint64_t bytes, Micros elapsed) {
    if (elapsed <= 0) return 0;
    // Floating point keeps the product with a million from overflowing for large files.
    return static_cast<std::uint64_t>(static_cast<double>(bytes) * 1e6 /
                                      static_cast<double>(elapsed));
}

void format_line(const XmProgress& p, char* text, std::size_t size) {
    std::uint64_t rate = rate_of(p.done, clock().now() - p.started);
    auto done = static_cast<unsigned long long>(p.done);
    auto per_second = static_cast<unsigned long long>(rate);
    // A known total of zero also takes the short form, since the percentage below divides by it.
    if (!p.total_known || p.total == 0) {
        std::snprintf(text, size, "%llu bytes, %llu bytes/sec", done, per_second);
        return;
    }
    auto percent = static_cast<int>(p.done * 100 / p.total);
    // The subtraction cannot wrap because done is capped at a known total. With 3000 bytes left at
    // 40 a second this is 75, shown as 1:15.
    std::uint64_t left = rate == 0 ? 0 : (p.total - p.done) / rate;
    std::snprintf(text, size, "%llu of %llu bytes, %d%%, %llu bytes/sec, %d:%02d left", done,
                  static_cast<unsigned long long>(p.total), percent, per_second,
                  static_cast<int>(left / 60), static_cast<int>(left % 60));
}

// The line written over the one before; blanks cover what was longer.
void show_line(XmProgress& p) {
    char text[LINE_SIZE];
    format_line(p, text, sizeof text);
    out_printf("\r%-70s", text);
    p.last_shown = clock().now();
}

void show_mark(int count) {
    // Counts 1, 51, 101 and so on open a new numbered line.
    if ((count - 1) % MARKS_PER_LINE == 0)
        out_printf("\n<%4d>.", count);
    else
        out_printf(".");
}

}  // namespace

void xm_progress_begin(XmRun& run, bool shown, std::uint64_t total, bool known) {
    XmProgress& p = run.progress;
    p = XmProgress{};
    p.shown = shown;
    p.line = settings().progress == ProgressStyle::line;
    // Without an interactive keyboard the line style prints nothing during the transfer, only the
    // totals at the end.
    p.in_place = keyboard().interactive();
    p.total = total;
    p.total_known = known;
    p.started = clock().now();
}

void xm_progress_block(XmRun& run, int count, std::size_t bytes) {
    XmProgress& p = run.progress;
    p.done += bytes;
    if (p.total_known && p.done > p.total) p.done = p.total;  // the pad of the last block
    if (!p.shown) return;
    if (!p.line) {
        show_mark(count);
        return;
    }
    // The first block is shown at once, later ones only when the interval has passed.
    if (p.in_place && (count == 1 || clock().now() - p.last_shown >= LINE_INTERVAL)) show_line(p);
}

void xm_transfer_complete(XmRun& run) {
    XmProgress& p = run.progress;
    bool line = p.shown && p.line;
    if (line && p.in_place) {
        // Shown regardless of the interval, so the line ends on the final count.
        show_line(p);
        out_printf("\n");
    }
    out_printf("Transfer complete\n");
    if (!line) return;
    Micros elapsed = clock().now() - p.started;
    // Tenths are cut, not rounded: 12345678 microseconds print as 12.3.
    out_printf("%llu bytes, %lld.%lld secs, %llu bytes/sec\n",
               static_cast<unsigned long long>(p.done), static_cast<long long>(elapsed / 1000000),
               static_cast<long long>(elapsed / 100000 % 10),
               static_cast<unsigned long long>(rate_of(p.done, elapsed)));
}

}  // namespace zek
