// The transfer commands: a handler for each mode, the console around
// a transfer, the per-file loops and the time estimate.
#include "transfer/xmodem/commands.h"

#include "console/delays.h"
#include "console/input.h"
#include "console/output.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "files/walker.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "transfer/received_file.h"
#include "transfer/xmodem/receiver.h"
#include "transfer/xmodem/sender.h"
#include "transfer/xmodem/wire.h"

namespace zek {
namespace {

// What a command's table entry makes of the files: a batch names them in
// name blocks; a named transfer takes them from the argument words.
enum class XmMode { batch, named };

const char* protocol_of(XmMode mode) {
    return mode == XmMode::batch ? "YMODEM" : "XMODEM";
}

int receive_command(XmMode mode, int argc, char** argv) {
    if (mdm_lacks_8_bits(protocol_of(mode))) return RESULT_FALSE;
    XmRun run;
    run.batch = mode == XmMode::batch;
    if (run.batch && argc > 1) out_printf("filenames ignored in batch\n");
    if (!run.batch && argc < 2) {
        out_printf("no filename entered\n");
        return RESULT_FALSE;
    }
    return xm_recv_files(run, argc - 1, argv + 1);
}

int send_command(XmMode mode, int argc, char** argv) {
    if (mdm_lacks_8_bits(protocol_of(mode))) return RESULT_FALSE;
    XmRun run;
    run.batch = mode == XmMode::batch;
    if (argc < 2) {
        out_printf("no filename entered\n");
        return RESULT_FALSE;
    }
    return xm_send_files(run, argc - 1, argv + 1);
}

// A caller gets the line to itself: only protocol bytes travel on it.
// The message ends its line, so that the start of the protocol (a ZMODEM
// or Kermit start sequence) follows a newline on the caller's screen, and
// what the host shows next begins a line of its own.
void begin_for_caller(const char* message) {
    out_printf("%s\n", message);
    set_output_mirrored(false);
}

}  // namespace

void begin_receive_for_caller() {
    if (!remote_user()) return;
    begin_for_caller("\nStart your send mode now...");
    sleep_tenths(10);
}

void begin_send_for_caller() {
    if (remote_user()) begin_for_caller("\nStart your receive mode now...");
}

// Mirroring back on for a caller. The local user's keys typed during the
// transfer wait for the prompt, as lines typed ahead do anywhere.
void end_transfer() {
    if (remote_user()) set_output_mirrored(true);
}

int cmd_receive_batch(int argc, char** argv) {
    return receive_command(XmMode::batch, argc, argv);
}

int cmd_receive_named(int argc, char** argv) {
    return receive_command(XmMode::named, argc, argv);
}

int cmd_send_batch(int argc, char** argv) {
    return send_command(XmMode::batch, argc, argv);
}

int cmd_send_named(int argc, char** argv) {
    return send_command(XmMode::named, argc, argv);
}

int xm_recv_files(XmRun& run, int count, char** names) {
    int result = RESULT_TRUE;
    xm_watch_line(run);
    begin_receive_for_caller();
    if (run.batch) {
        out_printf("Receiving in Batch Mode\n");
        received_batch_begin();
        char name[XM_NAME_BUFFER] = "";
        for (;;) {
            int r = xm_recv_file(run, name);
            if (r != XM_FILE_RECEIVED) {
                result = r == XM_FILE_END_BATCH ? RESULT_TRUE : RESULT_FALSE;
                break;
            }
            delay(5);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            result = xm_recv_file(run, names[i]);
            if (result == XM_FILE_FAILED) break;
        }
    }
    end_transfer();
    return result;
}

int xm_send_files(XmRun& run, int count, char** names) {
    xm_watch_line(run);
    begin_send_for_caller();
    bool ok = true;
    if (run.batch) {
        out_printf("Sending in Batch Mode\n");
        // Each pattern is walked by itself: one that matches nothing is
        // reported and counts as failed, and the others are still sent. The
        // batch's end goes only after a file went: with none, no receiver is
        // kept waiting for it.
        bool sent_any = false;
        bool failed = false;
        auto send_one = [&](char* name, const FileInfo*) {
            int r = xm_send_one(run, name);
            sent_any = sent_any || r == 1;
            failed = failed || r != 1;
            return r;
        };
        for (int i = 0; i < count && ok; ++i) {
            bool before = failed;
            int r = walk_args_flags(send_one, 1, names + i, 0, WALK_FULL_PATH);
            if (r == 0) ok = false;  // a file that went wrong ends the batch, without its end
            if (r == RESULT_INVALID && failed == before) failed = true;  // nothing matched
        }
        if (ok && sent_any && !run.plain_receiver && xm_send_file(run, "") != 1) ok = false;
        ok = ok && !failed;
    } else {
        for (int i = 0; i < count; ++i) {
            int r = xm_send_one(run, names[i]);
            if (r != 1) ok = false;
            if (r == 0) break;
        }
    }
    end_transfer();
    return ok ? RESULT_TRUE : RESULT_FALSE;
}

// The name is opened as it is: a typed word holds no blanks, and a name from
// the walker is the host's own, which may.
int xm_send_one(XmRun& run, char* name) {
    run.file = file_open_read(name);
    if (run.file == nullptr) {
        xm_cancel(run);
        char shown[PRINTABLE_NAME_SIZE];
        out_printf("Can't open `%s'\n", printable_name(name, shown, sizeof shown));
        return -1;
    }
    if (mdm_get_baud() != 0) xm_show_estimate(file_size(name));
    int r = xm_send_file(run, name);
    if (r == 0) {
        run.show_trace = false;
        xm_cancel(run);
    }
    file_close(run.file);
    run.file = nullptr;
    return r;
}

}  // namespace zek
