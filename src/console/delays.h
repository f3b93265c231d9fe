// Plain delays and the timed wait for a key, all scaled by the pause setting.
#pragma once

namespace zek {

constexpr int KEY_TIMEOUT = -2;  // kbd_timedkey: no key came

void delay(unsigned units);
void sleep_tenths(unsigned count);
int kbd_timedkey(unsigned units);

int cmd_sleep(int argc, char** argv);

}  // namespace zek
