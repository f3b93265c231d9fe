// The shell's own small commands.
#pragma once

namespace zek {

int cmd_rem(int argc, char** argv);
int cmd_yn(int argc, char** argv);
int cmd_bye(int argc, char** argv);
int cmd_quit(int argc, char** argv);
// logout: a caller's way to hang up, as their bye.
int cmd_logout(int argc, char** argv);

}  // namespace zek
