#include "shell/scripts.h"

#include "console/output.h"
#include "shell/results.h"

namespace zek {

int run_script(int argc, char** argv) {
    if (argc == 0) {
        out_printf("no filename specified\n");
        return RESULT_FALSE;
    }
    err_printf("Input file `%s' not found\n", argv[0]);
    return RESULT_INVALID;
}

int cmd_script(int argc, char** argv) {
    return run_script(argc - 1, argv + 1);
}

void scripts_reset() {}

}  // namespace zek
