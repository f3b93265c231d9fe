// The messages of host mode, both ways.
#pragma once

namespace zek {

// The host's message to the caller, typed at the host's keyboard and carried
// to the caller by its echo. Returns CR for the caller's wait.
int host_message_to_caller();

// What a caller typed as a message is forgotten (host mode began or ended):
// the next caller's recall key never shows it.
void messages_forget_caller();

// msg: the caller's message to the host, typed on its own line or given as words.
int cmd_msg(int argc, char** argv);

}  // namespace zek
