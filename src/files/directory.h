// The directory and screen commands: cd and cls.
#pragma once

namespace zek {

// cd: shows a drive's current directory, or changes one.
int cmd_cd(int argc, char** argv);
// cls: clears the local screen only; nothing reaches the streams or the caller.
int cmd_cls(int argc, char** argv);
void screen_clear();

}  // namespace zek
