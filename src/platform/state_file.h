// Files the program keeps for its user between runs, in the user's state
// directory ($XDG_STATE_HOME/zek, else ~/.local/state/zek).
#pragma once

#include <string>
#include <vector>

namespace zek {

// Where the history of local command lines is kept, or "" when it is not:
// ZEK_HISTORY=off turns the file off, ZEK_HISTORY=PATH names another file.
std::string history_file_path();

// The file's last `max_lines` lines, without their line ends; none when the
// file cannot be read.
std::vector<std::string> state_file_lines(const std::string& path, std::size_t max_lines);
// One line at the end of the file, its directory made when missing (for the
// user alone). False when it cannot be written.
bool state_file_append(const std::string& path, const std::string& line);
// The file holds these lines and nothing else.
bool state_file_rewrite(const std::string& path, const std::vector<std::string>& lines);

}  // namespace zek
