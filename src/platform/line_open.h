// Opening the line that ZEK_COM1 names: the pseudo-terminal by default, a
// serial port, a TCP call or a TCP listener.
#pragma once

#include <string>

namespace zek {

// Opens the line that ZEK_COM1 names (`line_name`, empty for the default) and
// installs it. Returns a report for the error stream: the pseudo-terminal's
// path, or why the line could not be opened.
std::string open_line(const std::string& line_name);

// The last open_line named a device that could not be opened, is no serial
// port or is locked, or pty:PATH with something other than a symbolic link
// at PATH (which the link would replace): the start ends there, since a dead
// line is not what the user asked for. TCP lines never set it.
bool line_open_fault();

}  // namespace zek
