// The drive change of the default entry, and the directory and screen commands.
#pragma once

namespace zek {

// Selects the drive that word 0 names as a letter and a colon: 1 after the
// change, 0 after reporting an invalid drive, -1 when word 0 is no drive.
int drive_change(int argc, char** argv);

// cd: shows a drive's current directory, or changes one.
int cmd_cd(int argc, char** argv);
// cls: clears the local screen only; nothing reaches the streams or the caller.
int cmd_cls(int argc, char** argv);
void screen_clear();

}  // namespace zek
