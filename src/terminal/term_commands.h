// The commands that enter terminal mode or act on the line from it: term,
// rxwait and brk.
#pragma once

namespace zek {

int cmd_term(int argc, char** argv);
int cmd_rxwait(int argc, char** argv);
int cmd_brk(int argc, char** argv);

}  // namespace zek
