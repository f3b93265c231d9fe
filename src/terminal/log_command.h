// The log command: the log of terminal mode opened, closed or shown.
#pragma once

namespace zek {

int cmd_log(int argc, char** argv);

}  // namespace zek
