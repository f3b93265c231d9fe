// erase (del, era): deletes files, asking first where the whole set is at stake.
#pragma once

namespace zek {

constexpr int ERASE_ANSWER_MAX = 80;  // characters of the whole-set answer that are kept

int cmd_erase(int argc, char** argv);

}  // namespace zek
