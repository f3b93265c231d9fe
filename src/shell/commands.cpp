// The command table, in lookup and help order. Several names share a handler
// (the spellings of erase, the batch and named forms of the transfers).
#include "shell/commands.h"

#include "console/delays.h"
#include "console/echo.h"
#include "files/directory.h"
#include "files/dos.h"
#include "files/drive.h"
#include "files/erase.h"
#include "files/listing.h"
#include "files/type.h"
#include "host/host_mode.h"
#include "host/messages.h"
#include "serial/listen.h"
#include "serial/modem_commands.h"
#include "shell/aliases.h"
#include "shell/builtins.h"
#include "shell/help.h"
#include "shell/scripts.h"
#include "terminal/capture_command.h"
#include "terminal/log_command.h"
#include "terminal/term_commands.h"
#include "transfer/xmodem/commands.h"
#include "transfer/zmodem/commands.h"

namespace zek {

// Feeds the help command and the usage lines as well as statement lookup, so the place and wording
// of an entry matter. The drive entry must stay first, because help for a drive such as D: takes
// index 0 without a search; its CMD_DEFAULT flag keeps it out of the command list. The null name
// at the end stops the listing loop, which has no other bound. In a help text, show_usage cuts the
// first line at "; " into forms and splits a form's second word at "|": a wrong "cap zap" picks
// the third form of cap and prints "usage: cap zap".
const CommandEntry command_table[] = {
    {"+++", drive_change, CMD_DEFAULT,
     "D:\n"
     "  Makes drive D (A to P) the current drive; the prompt shows its letter."},
    {"dir", cmd_dir, 0,
     "dir [PATTERN|DIR|D:]... [-dprw]\n"
     "  Lists files with size, date and time: -d by date, -r in reverse order,\n"
     "  -p a screen at a time, -w names only, across the screen."},
    {"type", cmd_type, 0,
     "type [PATTERN]... [-p]\n"
     "  Shows text files (-p waits for Space each screen); Ctrl-S pauses,\n"
     "  Ctrl-K skips to the next file, Ctrl-X or Ctrl-C ends."},
    {"del", cmd_erase, CMD_LOCAL_ONLY | CMD_P_ALLOWS,
     "del PATTERN... [-a]\n"
     "  Erases files, as erase does."},
    {"era", cmd_erase, CMD_LOCAL_ONLY | CMD_P_ALLOWS,
     "era PATTERN... [-a]\n"
     "  Erases files, as erase does."},
    {"erase", cmd_erase, CMD_LOCAL_ONLY | CMD_P_ALLOWS,
     "erase PATTERN... [-a]\n"
     "  Erases files; -a asks for each (y, n, or q to stop). Erasing every file\n"
     "  asks once to be sure."},
    {"df", cmd_df, 0,
     "df [D:]\n"
     "  Shows the free space of the current drive or of drive D."},
    {"ls", cmd_ls, 0,
     "ls [PATTERN|DIR|D:]... [-dprw]\n"
     "  Lists files, as dir does."},
    {"mdm", cmd_mdm, CMD_LOCAL_ONLY,
     "mdm [on|off]\n"
     "  Raises or drops the modem line (DTR and RTS); alone, shows it with\n"
     "  CTS, DSR, RI and DCD."},
    {"remote", cmd_remote, CMD_LOCAL_ONLY,
     "remote\n"
     "  Hands the prompt to the caller on the line (host mode); the host keys\n"
     "  ? E M Q R stay at the keyboard."},
    {"baud", cmd_baud, CMD_LOCAL_ONLY,
     "baud [RATE]\n"
     "  Sets the line speed: 110 to 9600, the faster standard rates up to 4000000,\n"
     "  or on a serial port any rate its driver makes. Alone, shows it."},
    {"set", cmd_set, CMD_LOCAL_ONLY,
     "set; set stop|rxwait|pause|pace|view|display|timestamps|echo|enter|rxcr VALUE\n"
     "  display caret|ansi|hex, timestamps off|time|delta|iso; ZMODEM zauto, zresume,\n"
     "  zoverwrite; crc auto|off|on, block auto|128|1k, progress marks|line; all."},
    {"help", cmd_help, 0,
     "help [NAME]\n"
     "  Lists the commands you may run, or tells what one of them does."},
    {"script", cmd_script, CMD_LOCAL_ONLY,
     "script FILE [WORD]...\n"
     "  Runs the lines of FILE (found as named or along PATH), with the words as\n"
     "  $1 to $9. Its result is that of its last line."},
    {"listen", cmd_listen, CMD_LOCAL_ONLY,
     "listen\n"
     "  Waits for a call and answers it; any key gives up. True when answered."},
    {"sleep", cmd_sleep, CMD_LOCAL_ONLY,
     "sleep N\n"
     "  Waits N tenths of a second."},
    {"rem", cmd_rem, 0,
     "rem [ANYTHING]\n"
     "  A comment: does nothing, up to the next ;."},
    {"echo", cmd_echo, 0,
     "echo [on|off]; echo [-n] TEXT\n"
     "  Writes TEXT on the local screen (escapes such as \\n and \\27 work), or\n"
     "  switches the local display on or off; alone, shows which."},
    {"msg", cmd_msg, CMD_REMOTE_ONLY,
     "msg [TEXT]\n"
     "  Sends the host a message, given as TEXT or typed on its own line."},
    {"yn", cmd_yn, CMD_LOCAL_ONLY,
     "yn [QUESTION]\n"
     "  Asks QUESTION and waits for y or n at the local keyboard: true for y."},
    {"test", cmd_test, CMD_LOCAL_ONLY,
     "test -m cts|dsr|ri|dcd; test -f FILE; test -w N\n"
     "  True when the modem line is on, the file exists, or the last rxwait for\n"
     "  texts found its Nth text."},
    {"term", cmd_term, CMD_LOCAL_ONLY,
     "term [TEXT]\n"
     "  Terminal mode: the stop key (Ctrl-_) twice leaves, the stop key then ?\n"
     "  lists the other keys. With TEXT, sends TEXT and a CR to the line instead."},
    {"rxwait", cmd_rxwait, CMD_LOCAL_ONLY,
     "rxwait [C [UNITS]]; rxwait \"TEXT\"... [UNITS]\n"
     "  Terminal mode until C (or the rxwait setting) or a TEXT arrives (result:\n"
     "  its number, see test -w); false after UNITS (about 1 s each) or a hang-up."},
    {"brk", cmd_brk, CMD_LOCAL_ONLY,
     "brk\n"
     "  Sends a BREAK: on a serial port, or IAC BRK on a telnet line."},
    {"cap", cmd_cap, CMD_LOCAL_ONLY,
     "cap; cap open FILE [-a]; cap save|zap|close|on|off|xon|none; cap SIZE\n"
     "  The capture buffer of terminal mode and its file (-a appends): save\n"
     "  writes it, zap empties it, xon paces the far end. SIZE: 1024 to 65535."},
    {"log", cmd_log, CMD_LOCAL_ONLY,
     "log; log off; log FILE [-a] [-s]\n"
     "  Writes all that terminal mode receives to FILE as it comes: -a appends,\n"
     "  -s leaves out escape sequences and CRs. Alone, shows the log."},
    {"r", cmd_receive_batch, 0,
     "r\n"
     "  Receives files by YMODEM: a batch, each file named in its name block."},
    {"rb", cmd_receive_batch, 0,
     "rb\n"
     "  Receives files by YMODEM (a batch with name blocks), as r does."},
    {"rn", cmd_receive_named, 0,
     "rn FILE...\n"
     "  Receives files by XMODEM, one for each name given."},
    {"ra", cmd_receive_named, 0,
     "ra FILE...\n"
     "  Receives files by XMODEM, as rn does."},
    {"s", cmd_send_batch, 0,
     "s PATTERN...\n"
     "  Sends every matching file by YMODEM: a batch, each file in a name block."},
    {"sb", cmd_send_batch, 0,
     "sb PATTERN...\n"
     "  Sends every matching file by YMODEM (a batch with name blocks), as s does."},
    {"sn", cmd_send_named, 0,
     "sn FILE...\n"
     "  Sends the named files by XMODEM, one after another, without names."},
    {"sa", cmd_send_named, 0,
     "sa FILE...\n"
     "  Sends the named files by XMODEM, as sn does."},
    {"sz", cmd_sz, 0,
     "sz [-er] PATTERN...\n"
     "  Sends every matching file by ZMODEM: -e escapes all control characters,\n"
     "  -r asks the receiver to resume. True when no file failed."},
    {"rz", cmd_rz, 0,
     "rz [-ery]\n"
     "  Receives files by ZMODEM into the current directory: -r resumes a file\n"
     "  that holds the start of one, -y replaces existing files (else skipped)."},
    {"bye", cmd_bye, 0,
     "bye [STATUS]\n"
     "  Ends the program with the exit status (0 to 255, 0 alone); the line\n"
     "  stays up. An open capture is offered for saving. A caller hangs up."},
    {"exit", cmd_bye, 0,
     "exit [STATUS]\n"
     "  Ends the program, as bye does. A caller hangs up."},
    {"quit", cmd_quit, 0,
     "quit [STATUS]\n"
     "  Ends the program and hangs up (drops DTR and RTS), as bye with STATUS.\n"
     "  A caller hangs up."},
    {"logout", cmd_logout, CMD_REMOTE_ONLY,
     "logout\n"
     "  Hangs up the call (a caller's way out, as bye)."},
    {"alias", cmd_alias, 0,
     "alias [on|off]; alias NAME [TEXT]\n"
     "  Defines NAME to run TEXT ($1 to $9 are its words), shows one or all\n"
     "  aliases, or switches them on or off."},
    {"unalias", cmd_unalias, 0,
     "unalias NAME\n"
     "  Removes the alias NAME."},
    {"cls", cmd_cls, CMD_LOCAL_ONLY,
     "cls\n"
     "  Clears the screen."},
    {"cd", cmd_cd, 0,
     "cd [DIR|D:]\n"
     "  Changes the current directory; alone (or with D:), shows it."},
    {"dos", cmd_dos, CMD_LOCAL_ONLY,
     "dos [PROGRAM [WORD]...]\n"
     "  Runs a program, or a shell without one; true when it ends with status 0."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace zek
