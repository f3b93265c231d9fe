// Path, name and drive helpers shared by the commands.
#pragma once

namespace zek {

// The current drive as a letter and a colon, such as "C:".
const char* current_drive();

}  // namespace zek
