// Aliases: short names for texts of statements.
#pragma once

namespace zek {

// -1 when the statement is not taken; otherwise the truth value of the alias text.
int expand_alias(int argc, char** argv);

}  // namespace zek
