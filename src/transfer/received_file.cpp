// Received files written aside and put in place whole, and the names one
// batch has written.
#include "transfer/received_file.h"

#include <strings.h>

#include <cstdint>
#include <vector>

#include "console/output.h"
#include "core/resettable.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"

namespace zek {
namespace {

// Remembers which host file the incoming data goes to and which name it is meant for, so the end
// of a transfer can settle both without being told again. One of the open or resume calls fills
// the shared `rs`; after the caller has closed the file, keep renames the partial file or drop
// reports on it. Equal `name` and `partial` mark data appended in place, where no rename is due.
// The batch list is separate: it lasts across files until the next batch begins.
struct ReceivedState {
    std::string name;                  // the name the file being received gets
    std::string partial;               // where its data goes meanwhile
    std::vector<std::string> written;  // the names the current batch has written
};
ReceivedState rs;
const Resettable received_resets{received_file_reset};

// `base` with the n-th suffix: "", then `tag`, `tag`2, `tag`3 ...
std::string with_suffix(const std::string& base, const char* tag, int n) {
    if (n == 0) return base;
    // The first suffix carries no number: with ".part", 1 gives NAME.part and 2 gives NAME.part2.
    return base + tag + (n == 1 ? "" : std::to_string(n));
}

bool written_by_batch(const std::string& name) {
    for (const std::string& w : rs.written)
        if (strcasecmp(w.c_str(), name.c_str()) == 0) return true;
    return false;
}

void say(const char* format, const std::string& a, const std::string& b = "") {
    // Two buffers, because both printable forms must exist at once for the one call; a format with
    // a single %s ignores the second.
    char shown_a[PRINTABLE_NAME_SIZE], shown_b[PRINTABLE_NAME_SIZE];
    out_printf(format, printable_name(a.c_str(), shown_a, sizeof shown_a),
               printable_name(b.c_str(), shown_b, sizeof shown_b));
}

// The partial file's length, or -1.
std::int64_t partial_length() {
    HostFile* file = file_open_read(rs.partial.c_str());
    std::int64_t length = file_length(file);
    file_close(file);
    return length;
}

}  // namespace

HostFile* received_file_open(const char* name) {
    if (!file_may_replace(name)) return nullptr;
    HostFile* file = nullptr;
    // Stops at the first name that can be newly created, so partial data kept from an earlier
    // failure is not overwritten.
    for (int n = 1; n <= XM_UNIQUE_TRIES && !file; ++n) {
        rs.partial = with_suffix(name, ".part", n);
        file = file_create_new(rs.partial.c_str());
    }
    if (file) rs.name = name;
    return file;
}

HostFile* received_file_resume_partial(const char* name, std::uint64_t length,
                                       std::uint64_t& size) {
    std::string partial = with_suffix(name, ".part", 1);
    FileStamp stamp;
    // A partial file already as long as `length` has nothing left to append, so it is not resumed.
    if (!file_stamp(partial.c_str(), stamp) || stamp.size >= length) return nullptr;
    if (!file_may_replace(name)) return nullptr;
    HostFile* file = file_open_append(partial.c_str());
    if (!file) return nullptr;
    // The state changes only once the file is open; a refused resume leaves it untouched.
    rs.name = name;
    rs.partial = partial;
    size = stamp.size;
    return file;
}

HostFile* received_file_resume_in_place(const char* name) {
    if (!file_may_replace(name)) return nullptr;
    HostFile* file = file_open_append(name);
    if (file) rs.name = rs.partial = name;
    return file;
}

bool received_file_keep() {
    if (rs.partial == rs.name) return true;
    if (file_replace(rs.partial.c_str(), rs.name.c_str())) return true;
    say("Cannot put `%s' in place: the data is in `%s'\n", rs.name, rs.partial);
    return false;
}

bool received_file_drop() {
    if (rs.partial == rs.name) {
        say("What arrived is kept in `%s'\n", rs.name);
        return true;
    }
    // Deletion is tried only at length 0; an unknown length or a failed deletion falls through to
    // the message that names the partial file.
    if (partial_length() == 0 && file_delete(rs.partial.c_str())) {
        say("Nothing received: `%s' left as it was\n", rs.name);
        return false;
    }
    say("`%s' left as it was; the data received is in `%s'\n", rs.name, rs.partial);
    return true;
}

void received_batch_begin() {
    rs.written.clear();
}

std::string received_batch_name(const char* name) {
    if (!written_by_batch(name)) {
        // Recorded when handed out, before any data arrives, so a repeat gets a new name even if
        // this file fails.
        rs.written.push_back(name);
        return name;
    }
    for (int n = 2; n <= XM_UNIQUE_TRIES; ++n) {
        std::string candidate = with_suffix(name, "-", n);
        // Names on disk are skipped too: with A-2 already there, a second A becomes A-3.
        if (written_by_batch(candidate) || file_exists(candidate.c_str())) continue;
        say("\n`%s' came twice in this batch: this one is `%s'", name, candidate);
        rs.written.push_back(candidate);
        return candidate;
    }
    say("\n`%s' came twice in this batch: refused", name);
    return "";
}

void received_file_reset() {
    rs = ReceivedState{};
}

}  // namespace zek
