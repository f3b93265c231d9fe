// The cap command over the capture buffer and its file.
#pragma once

namespace zek {

// The cap command: the status line, the keywords, or a new size.
int cmd_cap(int argc, char** argv);

}  // namespace zek
