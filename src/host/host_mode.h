// Host mode: the caller on the line is the current user, the host at the PC
// keeps a few single-key controls, and the two can send each other messages.
#pragma once

namespace zek {

// 1 while a caller is served, else 0.
int remote_user();
void set_remote_user(int on);

// Raised each time the current user changes (host mode begins or ends). Work
// begun for one user checks it and stops when it has moved: nothing of one
// user's runs with the other's rights.
unsigned user_session();

// A key typed at the host's keyboard while a caller is served. Returns a key
// for the caller's wait to return (CR ends the line being typed), or 0.
int host_key(int key);
// Whether a host key gave a caller's wait its key (the CR after the host's
// message) since the last call: that key is the host's, not the caller's.
bool take_host_answer();

// Called while the program waits for the caller: when the call that was up at
// remote has ended (its carrier is gone), host mode ends as with the release
// key and 1 is returned, so the wait ends with CR; otherwise 0.
int host_call_ended();

// While a caller is served: looks at the host's keys (and now and then the
// carrier). Used by output and loops, so the host keeps control while a
// caller's command runs.
void host_watch();
// Whether the caller's Ctrl-C was seen by output (which used it up) since
// the last call: a running loop stops at it.
bool take_caller_interrupt();

// A caller's bye: a goodbye line to them, then the call is hung up (DTR
// dropped) and host mode ends. True.
int hang_up_caller();

// remote: hands the command shell to the caller.
int cmd_remote(int argc, char** argv);

}  // namespace zek
