/*
 * Parses the log command and hands the work to the log's own functions; bad options are refused
 * before any file is touched.
 */
#include "terminal/log_command.h"

#include <strings.h>

#include "console/output.h"
#include "core/results.h"
#include "terminal/log.h"

namespace zek {

// log; log off; log FILE [-a] [-s], the options in either order.
int cmd_log(int argc, char** argv) {
    if (argc == 1) {
        log_show();
        return RESULT_TRUE;
    }
    if (argc == 2 && strcasecmp(argv[1], "off") == 0) {
        // Asked before the close, after which the answer would be no in either case.
        bool was_open = log_is_open();
        log_close();
        out_printf(was_open ? "Log closed\n" : "No log open\n");
        return RESULT_TRUE;
    }
    bool append = false;
    bool strip = false;
    for (int i = 2; i < argc; ++i) {
        if (strcasecmp(argv[i], "-a") == 0)
            append = true;
        else if (strcasecmp(argv[i], "-s") == 0)
            strip = true;
        else
            return RESULT_INVALID;
    }
    // An option in the name's place, as in log -a, is refused.
    if (argv[1][0] == '-') return RESULT_INVALID;
    return log_open(argv[1], append, strip);
}

}  // namespace zek
