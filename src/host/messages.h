// The messages of host mode, both ways.
#pragma once

namespace zek {

// The host's message to the caller, typed at the host's keyboard and carried
// to the caller by its echo. Returns CR for the caller's wait.
int host_message_to_caller();

}  // namespace zek
