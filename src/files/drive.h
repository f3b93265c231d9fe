// The drive change of the default entry.
#pragma once

namespace zek {

// Selects the drive that word 0 names as a letter and a colon: 1 after the
// change, 0 after reporting an invalid drive, -1 when word 0 is no drive.
int drive_change(int argc, char** argv);

}  // namespace zek
