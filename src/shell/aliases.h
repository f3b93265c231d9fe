// Aliases: short names for texts of statements. The store keeps up to 50
// definitions in the order they were made; expansion runs the text as a line
// of its own, with the statement's words in its $0 to $9 placeholders.
#pragma once

#include <cstdint>

namespace zek {

constexpr int ALIAS_SLOTS = 50;      // definitions the store holds
constexpr int ALIAS_DEPTH_MAX = 32;  // alias texts running inside one another
constexpr int ALIAS_TEXT_MAX = 255;  // characters of an expanded text

// The handlers of alias and unalias.
int cmd_alias(int argc, char** argv);
int cmd_unalias(int argc, char** argv);

// -1 when the statement is not taken (no alias of that name, or expansion
// blocked); otherwise the truth value of the alias text.
int expand_alias(int argc, char** argv);

// The slot of the first definition of the current user named `name` (any
// case), or -1. A caller's aliases are the caller's own: the host's are not
// listed, shown or removed for a caller (they still expand), and a caller
// cannot define a name the host has taken.
int find_alias(const char* name);
// Writes "name => text" and a newline for the definition in `slot`.
void show_alias(int slot);
// Whether the next statement may expand an alias: not after alias off, nor
// for the first statement of a text that names itself.
bool aliases_expand();
// alias off (true) and alias on (false).
void set_aliases_off(bool off);

// The user changed: a caller starts with aliases on; when host mode ends,
// the caller's definitions go. The host's alias off stays as the host left it.
void aliases_new_user();

}  // namespace zek
