// Whether a word of the command line names a line rather than a script.
#pragma once

namespace zek {

// True for a tcp:, listen: or pty: form, and for a path that names a
// character device: the whole word, or the part before the first '@' or ','
// after its last '/' (the speed and the line's options, as in ZEK_COM1).
bool names_line(const char* word);

}  // namespace zek
