// The commands of the modem line and the settings: baud, mdm, test and set
// (listen, which waits for a call, is in serial/listen.h).
#pragma once

namespace zek {

int cmd_baud(int argc, char** argv);
int cmd_mdm(int argc, char** argv);
int cmd_test(int argc, char** argv);
int cmd_set(int argc, char** argv);

}  // namespace zek
