// echo: with no word, whether the local display is on; "on" or "off"
// switches it; otherwise the words (escapes expanded, -n: no line end).
#pragma once

namespace zek {

int cmd_echo(int argc, char** argv);

}  // namespace zek
