// Host mode: who the current user is, and the host's own keys.
#include "host/host_mode.h"

namespace zek {
namespace {
struct HostState {
    int remote_user = 0;  // a caller is served
};
HostState host;
}  // namespace

int remote_user() { return host.remote_user; }
void set_remote_user(int on) { host.remote_user = on ? 1 : 0; }

int host_key(int) { return 0; }

}  // namespace zek
