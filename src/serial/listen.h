// listen: waits for a call and answers it.
#pragma once

namespace zek {

int cmd_listen(int argc, char** argv);

}  // namespace zek
