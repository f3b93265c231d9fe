// type: text files shown one after another, with keys to pause, skip and stop.
#pragma once

namespace zek {

constexpr int TYPE_PAGE_LINES = 23;  // lines of a file between two waits for the space bar

int cmd_type(int argc, char** argv);

}  // namespace zek
