// Plain delays and the timed wait for a key, all scaled by the pause setting.
#pragma once

#include "core/results.h"

namespace zek {

constexpr int KEY_TIMEOUT = RESULT_TIMEOUT;  // kbd_timedkey: no key came (the wait ran out)

void delay(unsigned units);
void sleep_tenths(unsigned count);
int kbd_timedkey(unsigned units);

int cmd_sleep(int argc, char** argv);

}  // namespace zek
