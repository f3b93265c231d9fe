// Host mode: the caller on the line is the current user.
#pragma once

namespace zek {

// 1 while a caller is served, else 0.
int remote_user();
void set_remote_user(int on);

// A key typed at the host's keyboard while a caller is served. Returns a key
// for the caller's wait to return (CR ends the line being typed), or 0.
int host_key(int key);

}  // namespace zek
