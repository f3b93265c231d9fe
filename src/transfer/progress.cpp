#include "transfer/progress.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "core/resettable.h"
#include "files/printable.h"

namespace zek {
namespace {

constexpr int MARKS_PER_LINE = 50;                 // progress marks on one line
constexpr Micros LINE_INTERVAL = 100000;           // the line is rewritten at most this often
constexpr Micros RATE_SPAN = 1000000;              // the rate is taken over this last stretch
constexpr std::size_t SAMPLES = 16;                // points kept for the rate (one a rewrite)
constexpr std::size_t NAME_ROOM = 80;              // characters of the name kept for the display
constexpr std::size_t LINE_SIZE = NAME_ROOM + 96;  // room for the line or the summary

// One point of the file's course: when, and how far it had come.
struct Sample {
    Micros at = 0;
    std::uint64_t bytes = 0;
};

struct ProgressState {
    bool active = false;           // a file's display is open
    ProgressOptions options;       // how it is shown
    bool in_place = false;         // the line is rewritten (the screen is a terminal)
    char name[NAME_ROOM] = {};     // the name as shown
    std::uint64_t total = 0;       // bytes of the file; 0 not known
    std::uint64_t done = 0;        // bytes done so far
    Micros started = 0;            // when the file began
    Micros last_shown = 0;         // when the line was last written
    std::size_t drawn = 0;         // characters of the line on the screen; 0 none
    Sample samples[SAMPLES] = {};  // the latest points, oldest first (a ring)
    std::size_t first = 0;         // the ring's oldest point
    std::size_t count = 0;         // points in the ring
};
ProgressState progress_state;  // the display of the file in hand
const Resettable progress_resets{[] { progress_state = ProgressState{}; }};

void add_sample(ProgressState& p, Micros at, std::uint64_t bytes) {
    if (p.count == SAMPLES) {
        p.first = (p.first + 1) % SAMPLES;
        --p.count;
    }
    p.samples[(p.first + p.count) % SAMPLES] = Sample{at, bytes};
    ++p.count;
}

std::uint64_t per_second(std::uint64_t bytes, Micros elapsed) {
    if (elapsed <= 0) return 0;
    return static_cast<std::uint64_t>(static_cast<double>(bytes) * 1e6 /
                                      static_cast<double>(elapsed));
}

// The rate over the last second: from the newest point at least a second
// old (or the oldest kept) to now. The first point is the start itself, so
// a first block never shows as a burst of no time.
std::uint64_t recent_rate(const ProgressState& p, Micros now) {
    if (p.count == 0) return 0;
    Sample from = p.samples[p.first];
    for (std::size_t i = 0; i < p.count; ++i) {
        const Sample& s = p.samples[(p.first + i) % SAMPLES];
        if (now - s.at < RATE_SPAN) break;
        from = s;
    }
    if (p.done < from.bytes) return 0;
    return per_second(p.done - from.bytes, now - from.at);
}

void append(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void append(char* out, std::size_t size, const char* format, ...) {
    std::size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out + used, size - used, format, args);
    va_end(args);
}

void show_line(ProgressState& p, Micros now) {
    ProgressFigures f;
    f.name = p.name;
    f.done = p.done;
    f.total = p.total;
    f.rate = recent_rate(p, now);
    char text[LINE_SIZE];
    progress_line_text(f, text, sizeof text);
    std::size_t n = std::strlen(text);
    // Blanks cover what a longer line before left.
    int cover = p.drawn > n ? static_cast<int>(p.drawn - n) : 0;
    out_printf("\r%s%*s", text, cover, "");
    p.drawn = n > 0 ? n : 1;
    p.last_shown = now;
    add_sample(p, now, p.done);
}

void show_mark(int count) {
    // Counts 1, 51, 101 and so on open a new numbered line.
    if ((count - 1) % MARKS_PER_LINE == 0)
        out_printf("\n<%4d>.", count);
    else
        out_printf(".");
}

}  // namespace

char* progress_size_text(std::uint64_t bytes, char* out, std::size_t size) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        std::snprintf(out, size, "%llu B", static_cast<unsigned long long>(bytes));
        return out;
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1023.95 KiB would print as 1024.0 KiB: such a value takes the next unit.
    while (value >= 1023.95 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(out, size, "%.1f %s", value, units[unit]);
    return out;
}

char* progress_line_text(const ProgressFigures& f, char* out, std::size_t size) {
    char done[24], total[24], rate[24];
    if (size == 0) return out;
    out[0] = '\0';
    append(out, size, "%s  %s", f.name, progress_size_text(f.done, done, sizeof done));
    if (f.total > 0) {
        std::uint64_t shown = f.done < f.total ? f.done : f.total;
        append(out, size, " of %s  %d%%", progress_size_text(f.total, total, sizeof total),
               static_cast<int>(shown * 100 / f.total));
    }
    if (f.rate == 0) return out;
    append(out, size, "  %s/s", progress_size_text(f.rate, rate, sizeof rate));
    if (f.total == 0) return out;
    std::uint64_t left = f.done < f.total ? (f.total - f.done) / f.rate : 0;
    if (left >= 3600)
        append(out, size, "  %llu:%02d:%02d left", static_cast<unsigned long long>(left / 3600),
               static_cast<int>(left / 60 % 60), static_cast<int>(left % 60));
    else
        append(out, size, "  %d:%02d left", static_cast<int>(left / 60),
               static_cast<int>(left % 60));
    return out;
}

char* progress_summary_text(const char* name, std::uint64_t bytes, Micros elapsed, char* out,
                            std::size_t size) {
    char moved[24], rate[24];
    if (elapsed < 0) elapsed = 0;
    std::snprintf(
        out, size, "%s  %s in %lld.%lld s", name, progress_size_text(bytes, moved, sizeof moved),
        static_cast<long long>(elapsed / 1000000), static_cast<long long>(elapsed / 100000 % 10));
    // Under a tenth of a second there is no honest rate to give.
    if (elapsed >= LINE_INTERVAL)
        append(out, size, ", %s/s",
               progress_size_text(per_second(bytes, elapsed), rate, sizeof rate));
    return out;
}

void progress_start(const char* name, std::uint64_t total, ProgressOptions options) {
    if (progress_state.active) progress_end(false);
    ProgressState& p = progress_state;
    p = ProgressState{};
    p.active = true;
    p.options = options;
    p.in_place = screen().is_terminal();
    printable_name(name ? name : "", p.name, sizeof p.name);
    p.total = total;
    p.done = options.from;
    p.started = clock().now();
    p.last_shown = p.started;
    add_sample(p, p.started, p.done);
}

void progress_update(std::uint64_t bytes) {
    ProgressState& p = progress_state;
    if (!p.active) return;
    if (bytes > p.done) p.done = bytes;
    if (p.total > 0 && p.done > p.total) p.done = p.total;  // the pad of a last block
    if (p.options.hidden || p.options.marks || !p.in_place) return;
    Micros now = clock().now();
    // The first writing waits a tenth too, so that its rate has a stretch behind it.
    if (now - p.last_shown >= LINE_INTERVAL) show_line(p, now);
}

void progress_block(int count) {
    ProgressState& p = progress_state;
    if (p.active && p.options.marks && !p.options.hidden) show_mark(count);
}

void progress_end(bool ok) {
    ProgressState& p = progress_state;
    if (!p.active) return;
    p.active = false;
    if (p.options.hidden || p.options.marks) return;
    if (!ok) {
        if (p.drawn > 0) out_printf("\n");
        return;
    }
    char text[LINE_SIZE];
    progress_summary_text(p.name, p.done - p.options.from, clock().now() - p.started, text,
                          sizeof text);
    std::size_t n = std::strlen(text);
    int cover = p.drawn > n ? static_cast<int>(p.drawn - n) : 0;
    if (p.drawn > 0) out_printf("\r");
    out_printf("%s%*s\n", text, cover, "");
}

}  // namespace zek
