// The callers file: who may log in to host mode, one caller a line,
//     NAME:HASH:RIGHTS:ROOT
// NAME letters, digits, '.', '_' or '-' (up to 32); HASH a crypt(3) hash;
// RIGHTS the option letters that widen what the caller may run (p, r; empty
// or '-' for none); ROOT the host directory the caller's C: stands for.
// Blank lines and lines beginning with '#' are comments.
#pragma once

#include <string>
#include <vector>

namespace zek {

constexpr std::size_t CALLER_NAME_MAX = 32;  // characters of a caller's name

struct Caller {
    std::string name;    // as the caller types it, case counts
    std::string hash;    // crypt(3) form
    bool opt_p = false;  // the caller has the rights of -p
    bool opt_r = false;  // the caller has the limits of -r
    std::string root;    // host directory of the caller's drive
};

enum class CallersFile {
    none,     // there is no callers file: host mode as without logins
    loaded,   // callers read
    refused,  // a file is there but may not be used (loose, unreadable, faulty)
};

// Reads the callers file at `path` into `callers`; `why` gets the reason
// for a refusal, naming the file (and the line for a faulty one).
CallersFile load_callers(const std::string& path, std::vector<Caller>& callers, std::string& why);

// One line of the file; false with `why` for a line that is not a caller.
bool parse_caller_line(const std::string& line, Caller& out, std::string& why);
// The line that stands for a caller.
std::string caller_line(const Caller& caller);
bool valid_caller_name(const std::string& name);
// Reads RIGHTS ("", "-", letters p and r in any case); false for others.
bool parse_rights(const std::string& text, Caller& out);

// The caller of that name, or null.
const Caller* find_caller(const std::vector<Caller>& callers, const std::string& name);

}  // namespace zek
