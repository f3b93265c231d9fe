// sz and rz: their options, the console around a session, the per-file loop
// over the file-set walker, and the summary line. Also the watch for a
// ZMODEM start in terminal mode.
#include "transfer/zmodem/commands.h"

#include <cctype>
#include <cstring>

#include "console/input.h"
#include "console/output.h"
#include "core/control.h"
#include "core/resettable.h"
#include "core/results.h"
#include "core/settings.h"
#include "files/walker.h"
#include "serial/driver.h"
#include "transfer/xmodem/commands.h"
#include "transfer/zmodem/frames.h"
#include "transfer/zmodem/receive.h"
#include "transfer/zmodem/send.h"

namespace zek {
namespace {

// The start of a hex header whose type begins with '0': pads, ZDLE, 'B',
// '0'; the next byte tells ZRQINIT ('0') from ZRINIT ('1'). A ZRINIT's
// header goes on with 12 hex digits, CR, LF (with its top bit or not) and
// XON, all taken off the screen.
enum class Stage { idle, pads, escape, hex, type };
constexpr int HELD_MAX = 5;      // two pads, ZDLE, 'B', '0'
constexpr int PADS_HELD = 2;     // a longer run of pads shows all but two
constexpr int TAIL_DIGITS = 12;  // hex digits after the type: four bytes and the CRC
constexpr int TAIL_ENDINGS = 3;  // CR, LF, XON

struct AutoStartState {
    Stage stage = Stage::idle;                  // how far a header start has come
    unsigned char held[HELD_MAX] = {};          // its bytes, not yet shown
    std::size_t held_count = 0;                 // bytes in held
    unsigned char released[HELD_MAX + 1] = {};  // bytes given out to be shown
    int tail_digits = 0;                        // hex digits of a ZRINIT's header still to drop
    int tail_endings = 0;                       // of its CR, LF and XON, how many may still come
};
AutoStartState autostart;
const Resettable autostart_resets{zm_autostart_reset};

// The counts of one sz: sent, skipped, failed.
struct SendCounts {
    int sent = 0;
    int skipped = 0;
    int failed = 0;
};

// The letters of the option words before the names.
struct OptionLetters {
    bool escape = false;     // -e: every control character escaped
    bool resume = false;     // -r: resume
    bool overwrite = false;  // -y: replace existing files
};

// Takes the leading words that begin with '-', each letter one of `allowed`.
// The index of the first other word, or -1 after "unknown option".
int take_options(int argc, char** argv, const char* allowed, OptionLetters& o) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char* p = argv[i] + 1; *p; ++p) {
            int letter = std::tolower(static_cast<unsigned char>(*p));
            if (std::strchr(allowed, letter) == nullptr) {
                show_error("unknown option");
                return -1;
            }
            o.escape = o.escape || letter == 'e';
            o.resume = o.resume || letter == 'r';
            o.overwrite = o.overwrite || letter == 'y';
        }
    }
    return i;
}

// sz's options into `options`: the index of the first name, or -1.
int send_options(int argc, char** argv, ZSendOptions& options) {
    OptionLetters letters;
    int first = take_options(argc, argv, "er", letters);
    options.escape_controls = letters.escape;
    options.resume = letters.resume;
    return first;
}

// rz's options, with the settings' resume and overwrite; as send_options.
int receive_options(int argc, char** argv, ZReceiveOptions& options) {
    OptionLetters letters;
    int first = take_options(argc, argv, "ery", letters);
    options.escape_controls = letters.escape;
    options.resume = letters.resume || settings().zm_resume;
    options.overwrite = letters.overwrite || settings().zm_overwrite;
    return first;
}

// The walker's action for one file of an sz: 1 go on, 0 stop, -1 skipped.
int send_one(SendCounts& counts, char* name) {
    switch (zm_send_file(name)) {
        case ZFileResult::done:
            counts.sent++;
            return 1;
        case ZFileResult::skipped:
            counts.skipped++;
            return 1;
        case ZFileResult::cannot_open:
            counts.failed++;
            return -1;
        default:
            counts.failed++;
            return 0;
    }
}

bool run_send(const ZSendOptions& options, int count, char** names) {
    SendCounts counts;
    zm_send_begin(options);
    auto action = [&counts](char* name, const FileInfo*) { return send_one(counts, name); };
    // Each pattern by itself: one that matches nothing is reported at once and
    // counts as failed, and the others are still sent.
    for (int i = 0; i < count; ++i) {
        int failed = counts.failed;
        int r = walk_args_flags(action, 1, names + i, 0, WALK_FULL_PATH);
        if (r == RESULT_INVALID && counts.failed == failed) counts.failed++;
        if (r == 0) break;
    }
    bool ended = zm_send_end();
    out_printf("ZMODEM: %d sent, %d skipped, %d failed\n", counts.sent, counts.skipped,
               counts.failed);
    return ended && counts.failed == 0;
}

bool run_receive(const ZReceiveOptions& options) {
    ZReceiveCounts counts;
    bool ok = zm_receive(options, counts);
    out_printf("ZMODEM: %d received, %d skipped, %d failed\n", counts.received, counts.skipped,
               counts.failed);
    return ok;
}

// The end of a receive: the summary shows at once, then the rest of the
// session is taken off the line.
void end_receive() {
    end_transfer();
    flush_output();
    zm_receive_tidy();
}

// After the summary: the summary shows at once rather than after the
// screen's hold; keys typed meanwhile wait for the prompt.
void end_session() {
    end_transfer();
    flush_output();
}

}  // namespace

int cmd_sz(int argc, char** argv) {
    if (mdm_lacks_8_bits("ZMODEM")) return RESULT_FALSE;
    ZSendOptions options;
    int first = send_options(argc, argv, options);
    if (first < 0) return RESULT_FALSE;
    if (first == argc) {
        out_printf("no filename entered\n");
        return RESULT_FALSE;
    }
    begin_send_for_caller();
    out_printf("Sending with ZMODEM\n");
    bool ok = run_send(options, argc - first, argv + first);
    end_session();
    return ok ? RESULT_TRUE : RESULT_FALSE;
}

int cmd_rz(int argc, char** argv) {
    if (mdm_lacks_8_bits("ZMODEM")) return RESULT_FALSE;
    ZReceiveOptions options;
    int first = receive_options(argc, argv, options);
    if (first < 0) return RESULT_FALSE;
    if (first < argc) out_printf("filenames ignored in batch\n");
    begin_receive_for_caller();
    out_printf("Receiving with ZMODEM\n");
    bool ok = run_receive(options);
    end_receive();
    return ok ? RESULT_TRUE : RESULT_FALSE;
}

namespace {

// Gives out every held byte to be shown; the count.
std::size_t release_held() {
    std::size_t n = autostart.held_count;
    std::memcpy(autostart.released, autostart.held, n);
    autostart.held_count = 0;
    return n;
}

void hold(int byte) {
    autostart.held[autostart.held_count++] = static_cast<unsigned char>(byte);
}

// The rest of a ZRINIT's header: true when `byte` is part of it (dropped).
bool in_tail(int byte) {
    if (autostart.tail_digits > 0 && std::isxdigit(byte)) {
        --autostart.tail_digits;
        return true;
    }
    autostart.tail_digits = 0;
    int plain = byte & 0x7F;
    bool ending = plain == '\r' || plain == '\n' || byte == CHAR_XON;
    if (autostart.tail_endings > 0 && ending) {
        --autostart.tail_endings;
        return true;
    }
    autostart.tail_endings = 0;
    return false;
}

// The next stage of a header start after `byte`, or idle when it is none.
Stage advance(Stage stage, int byte) {
    switch (stage) {
        case Stage::idle:
            return byte == ZPAD ? Stage::pads : Stage::idle;
        case Stage::pads:
            if (byte == ZPAD) return Stage::pads;
            return byte == ZDLE ? Stage::escape : Stage::idle;
        case Stage::escape:
            return byte == ZHEX ? Stage::hex : Stage::idle;
        case Stage::hex:
            return byte == '0' ? Stage::type : Stage::idle;
        default:
            return Stage::idle;
    }
}

}  // namespace

ZWatchStep zm_autostart_step(int byte) {
    ZWatchStep step;
    if (in_tail(byte)) {
        step.shown = false;
        return step;
    }
    if (autostart.stage == Stage::type && (byte == '0' || byte == '1')) {
        autostart.stage = Stage::idle;
        autostart.held_count = 0;
        step.shown = false;
        step.start = byte == '0' ? ZAutoStart::far_sends : ZAutoStart::far_receives;
        if (step.start == ZAutoStart::far_receives) {
            autostart.tail_digits = TAIL_DIGITS;
            autostart.tail_endings = TAIL_ENDINGS;
        }
        return step;
    }
    Stage next = advance(autostart.stage, byte);
    // A start that breaks off shows what it held; the byte may begin another.
    if (next == Stage::idle || (next == Stage::pads && autostart.stage != Stage::pads)) {
        step.released = release_held();
        next = advance(Stage::idle, byte);
    } else if (byte == ZPAD && autostart.held_count == PADS_HELD) {
        // A long run of pads: the oldest held one is shown.
        autostart.released[0] = autostart.held[0];
        autostart.held[0] = autostart.held[1];
        autostart.held_count = 1;
        step.released = 1;
    }
    autostart.stage = next;
    step.shown = next == Stage::idle;
    if (!step.shown) hold(byte);
    return step;
}

const unsigned char* zm_autostart_released() {
    return autostart.released;
}

std::size_t zm_autostart_release_pads() {
    return autostart.stage == Stage::pads ? release_held() : 0;
}

std::size_t zm_autostart_release_all() {
    std::size_t n = release_held();
    autostart.stage = Stage::idle;
    autostart.tail_digits = autostart.tail_endings = 0;
    return n;
}

void zm_autostart_receive() {
    if (mdm_lacks_8_bits("ZMODEM")) return;
    out_printf("\nZMODEM receive started by the far end\n");
    ZReceiveOptions options;
    options.resume = settings().zm_resume;
    options.overwrite = settings().zm_overwrite;
    run_receive(options);
    end_receive();
}

void zm_autostart_reset() {
    autostart = AutoStartState{};
}

}  // namespace zek
