// Who may be served in host mode. With a callers file the caller logs in
// before the first prompt and is then served with their own rights and with
// their drive confined to their root; without one, the caller is served as
// the program's options say, except on a line open to the network, where
// host mode is refused unless the openhost setting asks for an open host.
#pragma once

#include <string>

namespace zek {

enum class HostGate {
    open,     // no login: the caller is served at once
    login,    // the caller logs in first
    refused,  // host mode may not start; the host and the caller were told why
};

// Looked at by remote before host mode begins.
HostGate host_gate();

// In host mode, before the caller's first prompt. True when the caller has
// logged in: rights and drive are theirs now. False when host mode must end:
// three failures or a caller who does not answer (the call is hung up), or
// the host took the console back, or the call ended.
bool login_caller();

// The rights of the caller who logged in; null while nobody has.
struct CallerRights {
    bool opt_p = false;  // as -p
    bool opt_r = false;  // as -r
};
const CallerRights* caller_rights();

// A login name as the screen and the log show it: as typed when it holds
// only A-Z, a-z, 0-9 and . _ @ -, else in double quotes with every other
// byte written \xNN, so that a name can never pass for another field.
std::string logged_name(const std::string& name);

// A caller whom the service already knows by name (zek --serve behind
// OpenSSH, told by ZEK_CALLER): login_caller asks no password and serves
// them when the callers file has their name with the hash SSH_CALLER_HASH,
// which no password ever matches; any other name is refused. Empty: every
// caller logs in with a password.
constexpr const char* SSH_CALLER_HASH = "ssh";
void set_known_caller(const std::string& name);

// Host mode has ended: the caller's rights go and the user's drives come back.
void login_end();

}  // namespace zek
