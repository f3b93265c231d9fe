// The record of logins for the system's log: each attempt goes to syslog
// with facility auth, where tools that watch for guessing can act on it. A
// file may stand in its place (ZEK_AUTH_LOG), and tests catch it with a hook.
#pragma once

#include <functional>
#include <string>

namespace zek {

// One attempt: `failed` for a refused one. The text names the caller and
// where the call came from; it never holds a password.
void auth_log(bool failed, const std::string& text);

// Where the record goes instead (tests); an empty function puts syslog back.
using AuthLogSink = std::function<void(bool failed, const std::string& text)>;
void set_auth_log_sink(AuthLogSink sink);

}  // namespace zek
