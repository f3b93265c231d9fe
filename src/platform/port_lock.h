// A real port is ours while we hold it: an exclusive flock, as other serial
// programs take and test, and the terminal's exclusive mode (TIOCEXCL), which
// keeps out programs that take no lock.
#pragma once

#include <string>

namespace zek {

// Takes both locks on the open port. False with `error` naming the lock and,
// where the kernel tells, the process that holds it.
bool lock_port(int fd, const std::string& path, std::string& error);

// Gives up the exclusive mode before the port is closed (the flock goes
// with the descriptor).
void unlock_port(int fd);

// Why an open of the port failed with EBUSY: its exclusive mode is held
// (by whom, when that program also holds the flock).
std::string exclusive_use_error(const std::string& path);

}  // namespace zek
