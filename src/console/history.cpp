// The prompt's history for each user, and the local user's history file.
#include "console/history.h"

#include <deque>

#include "console/input.h"
#include "core/resettable.h"
#include "platform/state_file.h"

namespace zek {
namespace {

// The file is cut back to its last HISTORY_MAX lines when it holds this many.
constexpr std::size_t FILE_TRIM_AT = 2 * HISTORY_MAX;

struct HistoryState {
    std::deque<std::string> local;   // the local user's lines, oldest first
    std::deque<std::string> caller;  // the current caller's lines, oldest first
    std::string file;                // the local history file, or "" for none
    std::size_t file_lines = 0;      // lines in the file, as far as known
};
HistoryState history;
const Resettable history_resets{[] { history = HistoryState{}; }};

std::deque<std::string>& lines_of(KeyChannel user) {
    return user == KeyChannel::LOCAL ? history.local : history.caller;
}

// A line that the file could not give back as it was (a line end in it).
bool fits_file(const std::string& line) {
    return line.find_first_of("\r\n") == std::string::npos;
}

void keep_in_file(const std::string& line) {
    if (history.file.empty() || !fits_file(line)) return;
    if (++history.file_lines < FILE_TRIM_AT) {
        state_file_append(history.file, line);
        return;
    }
    std::vector<std::string> kept;
    for (const std::string& l : history.local) {
        if (fits_file(l)) kept.push_back(l);
    }
    state_file_rewrite(history.file, kept);
    history.file_lines = kept.size();
}

}  // namespace

void history_add(KeyChannel user, const char* line, bool keep) {
    std::deque<std::string>& lines = lines_of(user);
    if (line[0] == '\0' || (!lines.empty() && lines.back() == line)) return;
    lines.emplace_back(line);
    if (lines.size() > HISTORY_MAX) lines.pop_front();
    if (keep && user == KeyChannel::LOCAL) keep_in_file(lines.back());
}

std::size_t history_size(KeyChannel user) {
    return lines_of(user).size();
}

const std::string& history_line(KeyChannel user, std::size_t back) {
    const std::deque<std::string>& lines = lines_of(user);
    return lines[lines.size() - back];
}

void history_clear(KeyChannel user) {
    lines_of(user).clear();
}

void history_use_file(const std::string& path) {
    history.file = path;
    history.local.clear();
    if (path.empty()) return;
    std::vector<std::string> lines = state_file_lines(path, FILE_TRIM_AT);
    history.file_lines = lines.size();
    for (std::string& line : lines) {
        // A line from the file is no longer than one typed at the prompt.
        if (line.size() > CON_LINE_MAX) line.resize(CON_LINE_MAX);
        if (line.empty() || (!history.local.empty() && history.local.back() == line)) continue;
        history.local.push_back(line);
        if (history.local.size() > HISTORY_MAX) history.local.pop_front();
    }
}

}  // namespace zek
