// The host's side of a login: the callers file, the questions over the line
// with the host's keys working meanwhile, the wait after each failure, the
// hang-up after the third, and the record on the screen and in the system's
// log. The password is never echoed, shown or logged.
#include "host/login.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/durations.h"
#include "console/input.h"
#include "console/output.h"
#include "core/resettable.h"
#include "core/settings.h"
#include "host/callers_file.h"
#include "host/host_mode.h"
#include "host/login_dialog.h"
#include "platform/auth_log.h"
#include "platform/files.h"
#include "platform/password.h"
#include "platform/user_config.h"
#include "serial/driver.h"

namespace zek {
namespace {

struct LoginState {
    std::vector<Caller> callers;  // the callers file as read by host_gate
    std::string decoy;            // checked for a name that is no caller's, made with them
    bool logged_in = false;       // a caller has logged in for this host mode
    CallerRights rights;          // theirs, while logged_in
    std::string known_caller;     // the caller the service names, or "" (set_known_caller)
};
LoginState login;
const Resettable login_resets{[] {
    login = LoginState{};
    set_auth_log_sink(nullptr);
}};

constexpr const char* NOT_AVAILABLE = "\nHost mode is not available on this line.\n";

void refuse(const std::string& why) {
    con_printf_to(CON_SCREEN, "\n**** Host mode refused: %s ****\n\a", why.c_str());
    con_printf_to(CON_MODEM, "%s", NOT_AVAILABLE);
}

std::string from_where() {
    std::string peer = line().peer_address();
    return peer.empty() ? "" : " from " + peer;
}

bool plain_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '@' || c == '-';
}

}  // namespace

std::string logged_name(const std::string& name) {
    bool plain = !name.empty();
    for (unsigned char c : name) plain = plain && plain_name_char(c);
    if (plain) return name;
    // Quoted, every other byte as \xNN: no space, quote or address can be forged.
    std::string shown = "\"";
    for (unsigned char c : name) {
        if (plain_name_char(c)) {
            shown += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    return shown + "\"";
}

namespace {

void send_to_caller(const std::string& text) {
    if (!text.empty()) mdm_write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Until `until`, with the host's keys working; what the caller types is
// dropped. False when host mode ended meanwhile.
bool pause_until(Micros until, unsigned session) {
    while (user_session() == session && clock().now() < until) con_getkey_until(until);
    return user_session() == session;
}

// The last words, then the call is dropped.
void hang_up(const char* text) {
    send_to_caller(text);
    mdm_set_dtr(0);
}

bool check_password(const std::string& name, const std::string& password) {
    const Caller* caller = find_caller(login.callers, name);
    // A name that is no caller's costs the same time as one that is.
    bool match = password_matches(password, caller ? caller->hash : login.decoy);
    return match && caller != nullptr;
}

void note_failure(const LoginDialog& dialog) {
    std::string name = logged_name(dialog.name());
    std::string where = from_where();
    con_printf_to(CON_SCREEN, "\n**** Login failed for %s%s ****\n\a", name.c_str(), where.c_str());
    bool known = find_caller(login.callers, dialog.name()) != nullptr;
    auth_log(true,
             "failed login for " + std::string(known ? "" : "unknown ") + "caller " + name + where);
}

// The caller's rights and drive for the rest of host mode.
bool grant(const std::string& typed) {
    const Caller* caller = find_caller(login.callers, typed);
    std::string name = logged_name(typed);
    std::string where = from_where();
    if (!caller || !drives_confine(caller->root)) {
        con_printf_to(CON_SCREEN, "\n**** %s logged in, but the root %s cannot be used ****\n\a",
                      name.c_str(), caller ? caller->root.c_str() : "?");
        auth_log(true, "login of caller " + name + " refused, the root cannot be used" + where);
        hang_up("Host mode is not available for you.\r\n");
        return false;
    }
    login.logged_in = true;
    login.rights.opt_p = caller->opt_p;
    login.rights.opt_r = caller->opt_r;
    con_printf_to(CON_SCREEN, "\n**** Caller %s logged in%s ****\n", name.c_str(), where.c_str());
    auth_log(false, "login of caller " + name + where);
    return true;
}

// The caller the service named: served when the callers file says they come
// through SSH, else refused as a failed login.
bool grant_known_caller(const std::string& name) {
    const Caller* caller = find_caller(login.callers, name);
    if (caller && caller->hash == SSH_CALLER_HASH) return grant(name);
    std::string shown = logged_name(name);
    con_printf_to(CON_SCREEN, "\n**** Login failed for %s: no SSH caller of that name ****\n\a",
                  shown.c_str());
    auth_log(true, "failed login for " + std::string(caller ? "" : "unknown ") + "caller " + shown +
                       " through SSH: not an SSH caller");
    hang_up("Host mode is not available for you.\r\n");
    return false;
}

}  // namespace

void set_known_caller(const std::string& name) {
    login.known_caller = name;
}

HostGate host_gate() {
    std::string path = user_callers_file();
    std::string why;
    switch (load_callers(path, login.callers, why)) {
        case CallersFile::loaded: {
            // Made now, before the first question, as dear as the dearest
            // caller's check: no name's answer comes sooner than another's.
            std::vector<std::string> hashes;
            for (const Caller& c : login.callers) hashes.push_back(c.hash);
            login.decoy = password_decoy_like(hashes);
            return HostGate::login;
        }
        case CallersFile::refused:
            refuse(why);
            return HostGate::refused;
        case CallersFile::none:
            if (callers_file_named()) {
                refuse(path + ": no such file (ZEK_CALLERS names it)");
                return HostGate::refused;
            }
            break;
    }
    if (!line().open_to_network() || settings().open_host) return HostGate::open;
    refuse("this line takes calls from the network and there is no callers file " +
           (path.empty() ? std::string("(set ZEK_CALLERS)") : "(" + path + ")") +
           "; zek --add-caller NAME makes one, set openhost on allows anyone");
    return HostGate::refused;
}

bool login_caller() {
    if (!login.known_caller.empty()) return grant_known_caller(login.known_caller);
    unsigned session = user_session();
    LoginDialog dialog(check_password);
    send_to_caller("\r\n" + dialog.start());
    Micros give_up = clock().now() + LOGIN_ANSWER_US;
    for (;;) {
        switch (dialog.state()) {
            case LoginDialog::State::granted:
                return grant(dialog.name());
            case LoginDialog::State::waiting:
            case LoginDialog::State::refused: {
                note_failure(dialog);
                Micros wait = scaled_duration(LOGIN_FAILURE_UNIT_US, 1L << (dialog.failures() - 1));
                if (!pause_until(clock().now() + wait, session)) return false;
                if (dialog.state() == LoginDialog::State::refused) {
                    con_printf_to(CON_SCREEN, "\n**** %d failed logins: the call is hung up ****\n",
                                  LOGIN_TRIES);
                    auth_log(true, "hung up after " + std::to_string(LOGIN_TRIES) +
                                       " failed logins" + from_where());
                    hang_up("Too many failed logins.\r\n");
                    return false;
                }
                send_to_caller(dialog.resume());
                give_up = clock().now() + LOGIN_ANSWER_US;
                break;
            }
            default: {
                take_host_answer();
                int key = con_getkey_until(give_up);
                if (user_session() != session) return false;
                if (take_host_answer()) {
                    // The host's key (its message) never ends the caller's
                    // line: the caller goes on where they were.
                    send_to_caller(dialog.again());
                    give_up = clock().now() + LOGIN_ANSWER_US;
                    continue;
                }
                if (clock().now() >= give_up) {
                    con_printf_to(CON_SCREEN,
                                  "\n**** No login in time: the call is hung up ****\n");
                    auth_log(true, "hung up, no login in time" + from_where());
                    hang_up("\r\nNo login in time.\r\n");
                    return false;
                }
                send_to_caller(dialog.take(static_cast<unsigned char>(key)));
            }
        }
    }
}

const CallerRights* caller_rights() {
    return login.logged_in ? &login.rights : nullptr;
}

void login_end() {
    login.logged_in = false;
    login.rights = CallerRights{};
    login.callers.clear();
    login.decoy.clear();
    drives_restore();
}

}  // namespace zek
