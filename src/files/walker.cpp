// The file-set walker: gather the names a pattern matches into one heap
// block, sort them, then hand each to the action. Host names may be far
// longer than DOS names, so every entry is measured against the room really
// left, and every buffer against its size.
#include "files/walker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/output.h"
#include "core/resettable.h"
#include "core/results.h"
#include "files/paths.h"
#include "files/printable.h"
#include "platform/files.h"

namespace zek {
namespace {

// An entry with WALK_INFO: attribute, time, date and size, then the name.
constexpr std::size_t INFO_BYTES = 1 + 2 + 2 + 8;

struct WalkState {
    int flags = 0;                             // the flags of the walk in progress
    unsigned char* area = nullptr;             // the names area, while a walk runs
    unsigned char* entries[WALK_MAX_FILES]{};  // the gathered entries, sorted in place
    int count = 0;                             // entries gathered
    std::size_t prefix_length = 0;             // where the name goes in the name buffer
    int current = 0;                           // index of the entry being acted on
    int last_result = RESULT_TRUE;             // what the last action returned
    char prefix[WALK_ARG_SIZE] = "";           // the pattern's directory prefix (WALK_FULL_PATH)
    char name[WALK_NAME_SIZE] = "";            // prefix and name for the action
};
WalkState walk;
const Resettable walk_resets{[] { walk = WalkState{}; }};

void put_info(unsigned char* to, const DosEntry& e) {
    to[0] = e.attribute;
    std::memcpy(to + 1, &e.time, 2);
    std::memcpy(to + 3, &e.date, 2);
    std::memcpy(to + 5, &e.size, 8);
}

FileInfo get_info(const unsigned char* from) {
    FileInfo info;
    info.attribute = from[0];
    std::memcpy(&info.time, from + 1, 2);
    std::memcpy(&info.date, from + 3, 2);
    std::memcpy(&info.size, from + 5, 8);
    return info;
}

const char* entry_name(const unsigned char* entry) {
    return reinterpret_cast<const char*>(entry + ((walk.flags & WALK_INFO) ? INFO_BYTES : 0));
}

// The key of the date order: the later file has the larger key.
std::uint32_t date_key(const unsigned char* entry) {
    FileInfo info = get_info(entry);
    return (static_cast<std::uint32_t>(info.date) << 16) | info.time;
}

// True when a comes before b.
bool entry_before(const unsigned char* a, const unsigned char* b) {
    int order;
    if (walk.flags & WALK_BY_DATE) {
        std::uint32_t ka = date_key(a), kb = date_key(b);
        order = ka < kb ? -1 : ka > kb ? 1 : 0;
    } else {
        order = std::strcmp(entry_name(a), entry_name(b));
    }
    if (walk.flags & WALK_REVERSE) order = -order;
    return order < 0;
}

void report(const char* format, const char* pattern) {
    char shown[PRINTABLE_NAME_SIZE];
    err_printf(format, printable_name(pattern, shown, sizeof shown));
}

// Appends one entry; false when the area has no room left for it.
bool append_entry(std::size_t& used, const DosEntry& e) {
    std::size_t info = (walk.flags & WALK_INFO) ? INFO_BYTES : 0;
    std::size_t need = info + std::strlen(e.name) + 1;
    if (used + need > WALK_AREA_SIZE) return false;
    unsigned char* entry = walk.area + used;
    if (info) put_info(entry, e);
    std::memcpy(entry + info, e.name, need - info);
    walk.entries[walk.count++] = entry;
    used += need;
    return true;
}

// Gathers every match (the search finished before any action); true when a
// limit ended the gathering with files still to come.
bool gather(DirSearch& search, DosEntry& e) {
    std::size_t used = 0;
    for (;;) {
        if (!append_entry(used, e)) return true;
        if (walk.count >= WALK_MAX_FILES || used >= WALK_AREA_LIMIT) return true;
        if (!find_next(search, e)) return false;
    }
}

void act(const FileAction& action) {
    for (walk.current = 0; walk.current < walk.count; ++walk.current) {
        const unsigned char* entry = walk.entries[walk.current];
        const char* name = entry_name(entry);
        // The prefix is put back each time: an action may change the text in place.
        std::memcpy(walk.name, walk.prefix, walk.prefix_length);
        std::memcpy(walk.name + walk.prefix_length, name, std::strlen(name) + 1);
        FileInfo info;
        if (walk.flags & WALK_INFO) info = get_info(entry);
        walk.last_result = action(walk.name, (walk.flags & WALK_INFO) ? &info : nullptr);
        if (walk.last_result == 0) return;
    }
}

// Copies an argument into its buffer and widens a directory to all its
// files; false, after a message, when it does not fit.
bool argument_pattern(char* pattern, const char* arg, bool widen) {
    std::size_t n = std::strlen(arg);
    if (n >= WALK_ARG_SIZE) {
        report("\n'%s' TOO LONG\n", arg);
        return false;
    }
    std::memcpy(pattern, arg, n + 1);
    if (widen && is_directory(pattern) && !path_join(pattern, WALK_ARG_SIZE, arg, "*.*")) {
        report("\n'%s' TOO LONG\n", arg);
        return false;
    }
    return true;
}

}  // namespace

std::size_t walk_prefix_length(const char* pattern) {
    const char* base = path_base_name(pattern);
    return static_cast<std::size_t>(base - pattern);
}

int is_directory(const char* path) {
    if (is_drive_spec(path)) return 1;
    return dir_exists(path) ? 1 : 0;
}

int walk_files(const FileAction& action, const char* pattern, int attributes, int flags) {
    if (flags & WALK_BY_DATE) flags |= WALK_INFO;
    if (std::strlen(pattern) >= WALK_ARG_SIZE) {
        report("\n'%s' TOO LONG\n", pattern);
        return RESULT_INVALID;
    }
    walk.flags = flags;
    walk.count = 0;
    walk.last_result = RESULT_TRUE;
    walk.area = new (std::nothrow) unsigned char[WALK_AREA_SIZE];
    if (!walk.area) {
        err_printf("\nOut of Memory\n");
        return RESULT_INVALID;
    }
    walk.prefix_length = (flags & WALK_FULL_PATH) ? walk_prefix_length(pattern) : 0;
    std::memcpy(walk.prefix, pattern, walk.prefix_length);
    DirSearch search;
    DosEntry found;
    if (!find_first(search, pattern, attributes, found)) {
        report("\n'%s' NOT FOUND\n", pattern);
        delete[] walk.area;
        walk.area = nullptr;
        return RESULT_INVALID;
    }
    bool limited = gather(search, found);
    find_close(search);
    std::sort(walk.entries, walk.entries + walk.count, entry_before);
    act(action);
    int result = walk.last_result;
    if (limited) {
        err_printf("\n TOO MANY FILES\n");
        result = RESULT_INVALID;
    }
    delete[] walk.area;
    walk.area = nullptr;
    return result;
}

int walk_args(const FileAction& action, int argc, char** argv) {
    if (argc == 0) return walk_files(action, "*.*", 0, WALK_FULL_PATH);
    int result = RESULT_INVALID;
    for (int i = 0; i < argc; ++i) {
        char pattern[WALK_ARG_SIZE];
        if (!argument_pattern(pattern, argv[i], true)) return RESULT_INVALID;
        result = walk_files(action, pattern, 0, WALK_FULL_PATH);
        if (result != RESULT_TRUE) break;
    }
    return result;
}

int walk_args_flags(const FileAction& action, int argc, char** argv, int attributes, int flags) {
    bool defaults = (flags & WALK_DEFAULTS) != 0;
    if (argc == 0) return defaults ? walk_files(action, "*.*", attributes, flags) : RESULT_INVALID;
    int result = RESULT_INVALID;
    for (int i = 0; i < argc; ++i) {
        char pattern[WALK_ARG_SIZE];
        if (!argument_pattern(pattern, argv[i], defaults)) return RESULT_INVALID;
        result = walk_files(action, pattern, attributes, flags);
        if (result != RESULT_TRUE) break;
    }
    return result;
}

}  // namespace zek
