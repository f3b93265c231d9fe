// zek --add-caller: a new line in the callers file, asked for on the
// terminal before the program starts. The password is read without echo,
// kept only until it is hashed, and never written anywhere.
#include "host/add_caller.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "host/callers_file.h"
#include "platform/files.h"
#include "platform/password.h"
#include "platform/private_file.h"
#include "platform/user_config.h"

namespace zek {
namespace {

constexpr std::size_t ANSWER_MAX = 1024;  // bytes of a rights or root answer kept

int fail(const std::string& text) {
    std::fprintf(stderr, "zek: %s\n", text.c_str());
    return 1;
}

// Overwrites the password's bytes before the string lets go of them.
void wipe(std::string& secret) {
    if (!secret.empty()) std::memset(secret.data(), 0, secret.size());
    secret.clear();
}

// The password, typed twice the same; empty when the two differ or none came.
std::string ask_password(const std::string& name, std::string& why) {
    std::string first, second;
    bool got =
        ask_terminal_line(("Password for " + name + ": ").c_str(), true, PASSWORD_MAX + 1, first) &&
        ask_terminal_line("Password again: ", true, PASSWORD_MAX + 1, second);
    if (!got)
        why = "no password given; nothing written";
    else if (first.empty())
        why = "an empty password is not taken; nothing written";
    else if (first.size() > PASSWORD_MAX)
        why = "a password is at most 128 characters; nothing written";
    else if (first != second)
        why = "the two passwords differ; nothing written";
    if (!why.empty()) wipe(first);
    wipe(second);
    return first;
}

bool ask_missing(int argc, char** argv, Caller& caller, std::string& why) {
    std::string rights = argc > 1 ? argv[1] : "";
    if (argc <= 1 && !ask_terminal_line(("Rights of " + caller.name + " (p, r, pr or -): ").c_str(),
                                        false, ANSWER_MAX, rights)) {
        why = "no rights given; nothing written";
        return false;
    }
    if (!parse_rights(rights, caller)) {
        why = "rights are the letters p and r, or -";
        return false;
    }
    caller.root = argc > 2 ? argv[2] : "";
    if (argc <= 2 &&
        !ask_terminal_line(("Drive root of " + caller.name + " (a directory): ").c_str(), false,
                           ANSWER_MAX, caller.root)) {
        why = "no root given; nothing written";
        return false;
    }
    if (caller.root.empty() || caller.root[0] != '/' ||
        caller.root.find('\n') != std::string::npos) {
        why = "the root must be an absolute path";
        return false;
    }
    // A root that cannot be used would refuse the caller only at their login.
    std::string fault = host_directory_fault(caller.root);
    if (!fault.empty()) {
        why = "the root " + caller.root + " cannot be used: " + fault + "; nothing written";
        return false;
    }
    return true;
}

}  // namespace

int add_caller_main(int argc, char** argv) {
    if (argc < 1 || argc > 3) {
        std::fprintf(stderr, "Usage: zek --add-caller NAME [RIGHTS [ROOT]]\n");
        return 2;
    }
    Caller caller;
    caller.name = argv[0];
    if (!valid_caller_name(caller.name))
        return fail("a caller's name is 1 to 32 letters, digits, '.', '_' or '-'");
    std::string path = user_callers_file();
    if (path.empty()) return fail("no place for the callers file: set ZEK_CALLERS or HOME");
    std::vector<Caller> callers;
    std::string why;
    if (load_callers(path, callers, why) == CallersFile::refused) return fail(why);
    if (find_caller(callers, caller.name))
        return fail(caller.name + " is in " + path + " already; remove that line first");
    if (!ask_missing(argc, argv, caller, why)) return fail(why);
    std::string password = ask_password(caller.name, why);
    if (password.empty()) return fail(why);
    caller.hash = password_hash(password);
    wipe(password);
    if (caller.hash.empty()) return fail("the system's crypt library made no hash");
    if (!append_private_file(path, caller_line(caller), why)) return fail(why);
    std::fprintf(stderr, "Caller %s added to %s\n", caller.name.c_str(), path.c_str());
    return 0;
}

}  // namespace zek
