// The transfer commands: the mode from the command word, the console around
// a transfer, the per-file loops and the time estimate.
#include "transfer/commands.h"

#include <cctype>

#include "console/delays.h"
#include "console/input.h"
#include "console/output.h"
#include "files/paths.h"
#include "files/printable.h"
#include "files/walker.h"
#include "host/host_mode.h"
#include "platform/files.h"
#include "serial/driver.h"
#include "shell/results.h"
#include "transfer/receiver.h"
#include "transfer/sender.h"
#include "transfer/state.h"
#include "transfer/wire.h"

namespace zek {
namespace {

// The mode that the second letter of a command word selects.
struct ModeLetter {
    char letter;  // '\0': the word has no second letter
    bool batch;
};
constexpr ModeLetter MODE_LETTERS[] = {
    {'\0', true},
    {'b', true},
    {'n', false},
    {'a', false},
};

// Sets batch_mode from the command word; false for an unknown letter.
bool set_mode(const char* word) {
    int letter = word[0] ? std::tolower(static_cast<unsigned char>(word[1])) : 0;
    for (const ModeLetter& m : MODE_LETTERS) {
        if (m.letter != letter) continue;
        transfer_state().batch_mode = m.batch;
        return true;
    }
    show_error("unknown option");
    return false;
}

void show_estimate(const char* name) {
    unsigned speed = mdm_get_baud();
    if (speed == 0) return;
    std::uint64_t size = file_size(name);
    std::int64_t t = xm_estimate(speed, size);
    out_printf("\n%llu bytes, %d min %d.%d secs xmit time at %d baud",
               static_cast<unsigned long long>(size), static_cast<int>(t / 600),
               static_cast<int>(t / 10 % 60), static_cast<int>(t % 10), static_cast<int>(speed));
}

int batch_send_action(char* name, const FileInfo*) {
    return xm_send_one(name);
}

}  // namespace

// A caller gets the line to itself: only protocol bytes travel on it.
void begin_for_caller(const char* message) {
    out_printf("%s", message);
    mirror_to_modem(0);
}

// Mirroring back on for a caller; for the local user the keys typed during
// the transfer are thrown away (keys from a pipe are commands, and stay).
void end_transfer() {
    if (remote_user()) {
        mirror_to_modem(1);
    } else if (keyboard().interactive()) {
        con_flushkeys();
    }
}

int cmd_receive(int argc, char** argv) {
    if (!set_mode(argv[0])) return RESULT_FALSE;
    if (transfer_state().batch_mode && argc > 1) out_printf("filenames ignored in batch\n");
    if (!transfer_state().batch_mode && argc < 2) {
        out_printf("no filename entered\n");
        return RESULT_FALSE;
    }
    return xm_recv_files(argc - 1, argv + 1);
}

int cmd_send(int argc, char** argv) {
    if (!set_mode(argv[0])) return RESULT_FALSE;
    if (argc < 2) {
        out_printf("no filename entered\n");
        return RESULT_FALSE;
    }
    return xm_send_files(argc - 1, argv + 1);
}

int xm_recv_files(int count, char** names) {
    int result = RESULT_TRUE;
    xm_watch_line();
    if (remote_user()) {
        begin_for_caller("\nStart your send mode now...");
        sleep_tenths(10);
    }
    if (transfer_state().batch_mode) {
        out_printf("Receiving in Batch Mode\n");
        char name[XM_NAME_BUFFER] = "";
        for (;;) {
            int r = xm_recv_file(name);
            if (r != XM_FILE_RECEIVED) {
                result = r == XM_FILE_END_BATCH ? RESULT_TRUE : RESULT_FALSE;
                break;
            }
            delay(5);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            result = xm_recv_file(names[i]);
            if (result == XM_FILE_FAILED) break;
        }
    }
    end_transfer();
    return result;
}

int xm_send_files(int count, char** names) {
    xm_watch_line();
    if (remote_user()) begin_for_caller("\nStart your receive mode now...");
    int r = 0;
    if (transfer_state().batch_mode) {
        out_printf("Sending in Batch Mode\n");
        r = walk_args_flags(batch_send_action, count, names, 0, WALK_FULL_PATH);
        if (r != 0) xm_send_file("");
    } else {
        for (int i = 0; i < count; ++i) {
            r = xm_send_one(names[i]);
            if (r == 0) break;
        }
    }
    end_transfer();
    return r != 0 ? RESULT_TRUE : RESULT_FALSE;
}

// The name is opened as it is: a typed word holds no blanks, and a name from
// the walker is the host's own, which may.
int xm_send_one(char* name) {
    TransferState& x = transfer_state();
    x.file = file_open_read(name);
    if (x.file == nullptr) {
        xm_cancel();
        char shown[PRINTABLE_NAME_SIZE];
        out_printf("Can't open `%s'\n", printable_name(name, shown, sizeof shown));
        return -1;
    }
    show_estimate(name);
    int r = xm_send_file(name);
    if (r == 0) {
        x.show_trace = false;
        xm_cancel();
    }
    file_close(x.file);
    x.file = nullptr;
    return r;
}

// The table's rates count whole tenths of a second per block; above 9600
// baud that would be none, so faster rates count the block's 132 bytes of
// ten bits exactly (divided first, so that no size overflows).
std::int64_t xm_estimate(unsigned speed, std::uint64_t size) {
    std::uint64_t blocks = size / XM_BLOCK_SIZE;
    if (speed <= 9600) return (1320 / (speed / 10)) * static_cast<std::int64_t>(blocks);
    std::uint64_t tenths = blocks / speed * 13200 + blocks % speed * 13200 / speed;
    return static_cast<std::int64_t>(tenths);
}

}  // namespace zek
