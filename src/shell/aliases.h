// Aliases: short names for texts of statements. The store keeps up to 50
// definitions in the order they were made; expansion runs the text as a line
// of its own, with the statement's words in its $0 to $9 placeholders.
#pragma once

#include <cstdint>

namespace zek {

constexpr int ALIAS_SLOTS = 50;      // definitions the store holds
constexpr int ALIAS_DEPTH_MAX = 32;  // alias texts running inside one another
constexpr int ALIAS_TEXT_MAX = 255;  // characters of an expanded text

// Bits of alias_block; aliases expand only while it is 0.
enum AliasBlock : std::uint16_t {
    ALIAS_OFF = 1,   // alias off
    ALIAS_SELF = 2,  // the next statement runs the command of the alias's own name
};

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
// operation 1 sets, 0 clears, anything else only asks; 1 when alias_block is 0 afterwards.
int set_alias_block(int operation, std::uint16_t mask);

// The user changed: a caller starts with aliases on; when host mode ends,
// the caller's definitions go and the host's alias off comes back.
void aliases_new_user();

}  // namespace zek
