// Passwords as crypt(3) keeps them: a hash made with a fresh salt, and the
// check of a typed password against one. Nothing here keeps the password.
#pragma once

#include <string>
#include <vector>

namespace zek {

constexpr std::size_t PASSWORD_MAX = 128;  // bytes of a password taken

// A new hash of the password (yescrypt, or SHA-512 where the library has no
// yescrypt); empty when the library could make neither.
std::string password_hash(const std::string& password);

// Whether the password hashes to `hash`. A hash the library cannot read
// never matches.
bool password_matches(const std::string& password, const std::string& hash);

// A hash of the kind password_hash makes, checked against when there is no
// such caller (and the answer then always no), so that the answer takes as
// long as for a caller who exists.
const std::string& password_decoy();
// A decoy made as the slowest of `hashes` is checked (each kind of hash, by
// method and cost, is timed once): a name that is no caller's then costs as
// much as the dearest caller's. The default decoy when none can be used.
std::string password_decoy_like(const std::vector<std::string>& hashes);

// Questions at the start, before the program's own terminal handling: one
// line from standard input after `prompt` on the error stream, at most
// `max` bytes kept. With `secret` the terminal does not echo it. False at
// the end of the input.
bool ask_terminal_line(const char* prompt, bool secret, std::size_t max, std::string& out);

}  // namespace zek
