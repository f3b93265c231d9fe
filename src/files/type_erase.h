// type shows text files with keys to pause, skip and stop; erase (del, era)
// deletes files, asking first where the whole set is at stake.
#pragma once

namespace zek {

constexpr int TYPE_PAGE_LINES = 23;   // lines of a file between two waits for the space bar
constexpr int ERASE_ANSWER_MAX = 80;  // characters of the whole-set answer that are kept

int cmd_type(int argc, char** argv);
int cmd_erase(int argc, char** argv);

}  // namespace zek
