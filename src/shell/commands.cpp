// The command table, in lookup and help order. Several names share a handler;
// the transfer handlers tell their variants apart by the command word.
#include "shell/commands.h"

#include "console/delays.h"
#include "files/dos.h"
#include "files/drive.h"
#include "files/listing.h"
#include "files/type_erase.h"
#include "host/host_mode.h"
#include "serial/modem_commands.h"
#include "shell/aliases.h"
#include "shell/builtins.h"
#include "shell/scripts.h"
#include "terminal/capture.h"
#include "terminal/terminal.h"
#include "transfer/commands.h"

namespace zek {

const CommandEntry command_table[] = {
    {"+++", drive_change, CMD_DEFAULT},
    {"dir", cmd_dir, 0},
    {"type", cmd_type, 0},
    {"del", cmd_erase, CMD_LOCAL_ONLY | CMD_P_ALLOWS},
    {"era", cmd_erase, CMD_LOCAL_ONLY | CMD_P_ALLOWS},
    {"erase", cmd_erase, CMD_LOCAL_ONLY | CMD_P_ALLOWS},
    {"df", cmd_df, 0},
    {"ls", cmd_ls, 0},
    {"mdm", cmd_mdm, CMD_LOCAL_ONLY},
    {"remote", cmd_remote, CMD_LOCAL_ONLY},
    {"baud", cmd_baud, CMD_LOCAL_ONLY},
    {"set", cmd_set, CMD_LOCAL_ONLY},
    {"help", cmd_help, 0},
    {"script", cmd_script, CMD_LOCAL_ONLY},
    {"listen", cmd_listen, CMD_LOCAL_ONLY},
    {"sleep", cmd_sleep, CMD_LOCAL_ONLY},
    {"rem", cmd_rem, 0},
    {"echo", cmd_echo, 0},
    {"msg", cmd_msg, CMD_REMOTE_ONLY},
    {"yn", cmd_yn, CMD_LOCAL_ONLY},
    {"test", cmd_test, CMD_LOCAL_ONLY},
    {"term", cmd_term, CMD_LOCAL_ONLY},
    {"rxwait", cmd_rxwait, CMD_LOCAL_ONLY},
    {"cap", cmd_cap, CMD_LOCAL_ONLY},
    {"r", cmd_receive, 0},
    {"rb", cmd_receive, 0},
    {"rn", cmd_receive, 0},
    {"ra", cmd_receive, 0},
    {"s", cmd_send, 0},
    {"sb", cmd_send, 0},
    {"sn", cmd_send, 0},
    {"sa", cmd_send, 0},
    {"bye", cmd_bye, CMD_LOCAL_ONLY},
    {"quit", cmd_quit, CMD_LOCAL_ONLY},
    {"alias", cmd_alias, 0},
    {"unalias", cmd_unalias, 0},
    {"cls", cmd_cls, CMD_LOCAL_ONLY},
    {"cd", cmd_cd, 0},
    {"dos", cmd_dos, CMD_LOCAL_ONLY},
    {nullptr, nullptr, 0},
};

}  // namespace zek
