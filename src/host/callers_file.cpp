// Reading and writing the callers file. The file is refused whole when any
// line is faulty: a caller silently left out, or with rights misread, would
// be served otherwise than the file says.
#include "host/callers_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/control.h"
#include "platform/password.h"
#include "platform/private_file.h"
#include "platform/user_config.h"

namespace zek {
namespace {

bool is_comment(const std::string& line) {
    // A carriage return counts as blank, so an empty line with a CRLF ending is still skipped, and
    // a '#' may be indented.
    std::size_t i = line.find_first_not_of(" \t\r");
    return i == std::string::npos || line[i] == '#';
}

bool valid_hash(const std::string& hash) {
    if (hash.empty() || hash.size() > 256) return false;
    for (char c : hash) {
        // A ':' would shift the fields after it. Where char is signed, bytes from 0x80 up are
        // negative and fail the first test; the cast catches them where it is not.
        if (c <= ' ' || c == ':' || static_cast<unsigned char>(c) >= CHAR_DEL) return false;
    }
    return true;
}

// The next field up to ':', taken from `rest`.
std::string take_field(std::string& rest) {
    std::size_t colon = rest.find(':');
    std::string field = rest.substr(0, colon);
    // Without a colon the field is all that was left, and `rest` ends up empty.
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    return field;
}

}  // namespace

bool valid_caller_name(const std::string& name) {
    if (name.empty() || name.size() > CALLER_NAME_MAX) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool parse_rights(const std::string& text, Caller& out) {
    // Both are cleared first, so "" and "-" leave neither set. A refusal can leave letters already
    // read: "px" returns false with opt_p true.
    out.opt_p = out.opt_r = false;
    if (text == "-") return true;
    for (char c : text) {
        char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (l == 'p') {
            out.opt_p = true;
        } else if (l == 'r') {
            out.opt_r = true;
        } else {
            return false;
        }
    }
    return true;
}

bool parse_caller_line(const std::string& line, Caller& out, std::string& why) {
    std::string rest = line;
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    // Three colons are the least that split off three fields; further ones stay in the root, so
    // "ann:HASH:p:/srv/a:b" gives the root "/srv/a:b".
    if (std::count(rest.begin(), rest.end(), ':') < 3) {
        why = "not NAME:HASH:RIGHTS:ROOT";
        return false;
    }
    out = Caller{};
    out.name = take_field(rest);
    out.hash = take_field(rest);
    std::string rights = take_field(rest);
    out.root = rest;  // the rest of the line: a directory may hold ':'
    if (!valid_caller_name(out.name))
        why = "the name is not 1 to 32 letters, digits, . _ -";
    else if (!valid_hash(out.hash))
        why = "the password hash is not in crypt(3) form";
    else if (!parse_rights(rights, out))
        why = "rights are the letters p and r, or -";
    else if (out.root.empty() || out.root[0] != '/')
        why = "the root is not an absolute path";
    // `why` is set on a fault but not cleared here, so it must come in empty or a good line is
    // refused.
    return why.empty();
}

// Builds the form parse_caller_line takes apart, without a line end. Nothing is checked here: the
// name, hash and root must already be valid.
std::string caller_line(const Caller& caller) {
    std::string rights = caller.opt_p ? "p" : "";
    if (caller.opt_r) rights += "r";
    if (rights.empty()) rights = "-";
    return caller.name + ":" + caller.hash + ":" + rights + ":" + caller.root;
}

// The pointer leads into the vector and is good only until the vector changes.
const Caller* find_caller(const std::vector<Caller>& callers, const std::string& name) {
    for (const Caller& c : callers) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

CallersFile load_callers(const std::string& path, std::vector<Caller>& callers, std::string& why) {
    callers.clear();
    std::string text;
    switch (read_private_file(path, text, why)) {
        case PrivateFile::missing:
            return CallersFile::none;
        case PrivateFile::loose:
        case PrivateFile::unreadable:
            return CallersFile::refused;
        case PrivateFile::read:
            break;
    }
    std::size_t start = 0, number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts; `start` then passes the end and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Comments and blank lines are counted too, so the number in a refusal matches the file.
        ++number;
        if (is_comment(line)) continue;
        Caller caller;
        std::string fault;
        // The name is looked up only after the line parsed, so an empty `fault` below means a
        // duplicate.
        if (!parse_caller_line(line, caller, fault) || find_caller(callers, caller.name)) {
            if (fault.empty()) fault = "the name " + caller.name + " is given twice";
            why = path + ": line " + std::to_string(number) + ": " + fault;
            // Callers from earlier lines are dropped too, so a refusal leaves the list empty.
            callers.clear();
            return CallersFile::refused;
        }
        callers.push_back(caller);
    }
    return CallersFile::loaded;
}

}  // namespace zek
