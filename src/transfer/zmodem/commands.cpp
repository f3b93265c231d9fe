// sz and rz: their options, the console around a session, the per-file loop
// over the file-set walker, and the summary line. Also the watch for a
// ZMODEM start in terminal mode.
#include "transfer/zmodem/commands.h"

#include <cctype>
#include <cstring>

#include "console/input.h"
#include "console/output.h"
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

// The start of a hex header whose type begins with '0': ZPAD ZDLE 'B' '0';
// the next byte tells ZRQINIT ('0') from ZRINIT ('1').
constexpr unsigned char START[] = {ZPAD, ZDLE, ZHEX, '0'};
constexpr int START_SIZE = 4;

struct AutoStartState {
    int matched = 0;  // bytes of START seen in a row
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
    end_session();
    return ok ? RESULT_TRUE : RESULT_FALSE;
}

ZAutoStart zm_autostart_feed(int byte) {
    if (autostart.matched == START_SIZE) {
        autostart.matched = 0;
        if (byte == '0') return ZAutoStart::far_sends;
        if (byte == '1') return ZAutoStart::far_receives;
    }
    if (byte == START[autostart.matched])
        ++autostart.matched;
    else
        autostart.matched = byte == START[0] ? 1 : 0;
    return ZAutoStart::none;
}

void zm_autostart_receive() {
    if (mdm_lacks_8_bits("ZMODEM")) return;
    out_printf("\nZMODEM receive started by the far end\n");
    ZReceiveOptions options;
    options.resume = settings().zm_resume;
    options.overwrite = settings().zm_overwrite;
    run_receive(options);
    end_session();
}

void zm_autostart_reset() {
    autostart = AutoStartState{};
}

}  // namespace zek
