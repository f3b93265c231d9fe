// sk and rk: the console around a transfer, the per-file loop over the
// file-set walker, and the summary line. Also the watch for a Kermit
// Send-Init in terminal mode.
#include "transfer/kermit/commands.h"

#include "console/output.h"
#include "core/resettable.h"
#include "core/results.h"
#include "core/settings.h"
#include "files/walker.h"
#include "serial/driver.h"
#include "transfer/kermit/packet.h"
#include "transfer/kermit/receive.h"
#include "transfer/kermit/send.h"
#include "transfer/xmodem/commands.h"

namespace zek {
namespace {

struct AutoStartState {
    int matched = 0;  // bytes of a Send-Init's head seen in a row
};
AutoStartState autostart;
const Resettable autostart_resets{kermit_autostart_reset};

// The counts of one sk: sent, skipped, failed.
struct SendCounts {
    int sent = 0;
    int skipped = 0;
    int failed = 0;
};

// The walker's action for one file: 1 go on, 0 stop, -1 skipped.
int send_one(KSendState& s, SendCounts& counts, char* name) {
    switch (kermit_send_file(s, name)) {
        case KFileResult::sent:
            counts.sent++;
            return 1;
        case KFileResult::skipped:
            counts.skipped++;
            return 1;
        case KFileResult::cannot_open:
            return -1;
        default:
            counts.failed++;
            return 0;
    }
}

bool run_receive() {
    KReceiveOptions options;
    options.overwrite = settings().k_overwrite;
    options.seven_bit = line_data_bits() < 8;  // the eighth bit is prefixed
    KReceiveCounts counts;
    bool ok = kermit_receive(options, counts);
    out_printf("Kermit: %d received, %d skipped, %d failed\n", counts.received, counts.skipped,
               counts.failed);
    return ok;
}

// As after every transfer: keys typed during it dropped, the summary shown at once.
void end_session() {
    end_transfer();
    flush_output();
}

// Whether `byte` is the next of a head: MARK, LEN, SEQ 0, then 'S' or 'N'.
bool head_byte(int matched, int byte) {
    switch (matched) {
        case 0:
            return byte == KERMIT_MARK;
        case 1:
            return byte == ' ' ||
                   (byte >= kermit_tochar(3) && byte <= kermit_tochar(KERMIT_SHORT_MAX));
        case 2:
            return byte == kermit_tochar(0);
        default:
            return byte == 'S' || byte == 'N';
    }
}

}  // namespace

int cmd_sk(int argc, char** argv) {
    if (argc < 2) {
        out_printf("no filename entered\n");
        return RESULT_FALSE;
    }
    begin_send_for_caller();
    out_printf("Sending with Kermit\n");
    KSendState s;
    kermit_send_begin(s);
    SendCounts counts;
    auto action = [&s, &counts](char* name, const FileInfo*) { return send_one(s, counts, name); };
    walk_args_flags(action, argc - 1, argv + 1, 0, WALK_FULL_PATH);
    bool ended = kermit_send_end(s);
    out_printf("Kermit: %d sent, %d skipped, %d failed\n", counts.sent, counts.skipped,
               counts.failed);
    end_session();
    return ended && counts.failed == 0 ? RESULT_TRUE : RESULT_FALSE;
}

int cmd_rk(int argc, char**) {
    if (argc > 1) out_printf("filenames ignored in batch\n");
    begin_receive_for_caller();
    out_printf("Receiving with Kermit\n");
    bool ok = run_receive();
    end_session();
    return ok ? RESULT_TRUE : RESULT_FALSE;
}

KAutoStart kermit_autostart_feed(int byte) {
    if (head_byte(autostart.matched, byte)) {
        if (++autostart.matched < 4) return KAutoStart::none;
        autostart.matched = 0;
        return byte == 'S' ? KAutoStart::far_sends : KAutoStart::far_receives;
    }
    autostart.matched = byte == KERMIT_MARK ? 1 : 0;
    return KAutoStart::none;
}

void kermit_autostart_receive() {
    out_printf("\nKermit receive started by the far end\n");
    run_receive();
    end_session();
}

void kermit_autostart_reset() {
    autostart = AutoStartState{};
}

}  // namespace zek
