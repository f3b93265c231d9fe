#include "shell/options.h"

#include <cctype>

#include "console/input.h"

namespace zek {
namespace {
Options current;  // the counters of this run
}  // namespace

Options& options() { return current; }

int read_options(int argc, char** argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char* c = argv[i] + 1; *c; ++c) {
            switch (std::tolower(static_cast<unsigned char>(*c))) {
                case 'd': ++current.opt_d; break;
                case 'p': ++current.opt_p; break;
                case 'r': ++current.opt_r; break;
                default: show_error("Unknown option"); break;
            }
        }
    }
    return i;
}

}  // namespace zek
