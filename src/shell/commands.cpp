// The command table, in lookup and help order. Several names share a handler;
// the transfer handlers tell their variants apart by the command word.
#include "shell/commands.h"

#include "console/delays.h"
#include "files/drive.h"
#include "shell/builtins.h"

namespace zek {

const CommandEntry command_table[] = {
    {"+++", drive_change, CMD_DEFAULT},
    {"help", cmd_help, 0},
    {"sleep", cmd_sleep, CMD_LOCAL_ONLY},
    {"rem", cmd_rem, 0},
    {"echo", cmd_echo, 0},
    {"yn", cmd_yn, CMD_LOCAL_ONLY},
    {"bye", cmd_bye, CMD_LOCAL_ONLY},
    {"quit", cmd_quit, CMD_LOCAL_ONLY},
    {nullptr, nullptr, 0},
};

}  // namespace zek
