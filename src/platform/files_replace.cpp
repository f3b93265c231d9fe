// Replacing a file whole: a new file written beside it is renamed over it,
// so that the old one stays as it was until the new one is complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/files_resolve.h"

namespace zek {
namespace {

// The entry `path` stands for, a final link in the drive followed; false
// when the path leaves its drive or its directory is missing.
bool hold_target(const char* path, ResolvedPath& r, HeldEntry& entry) {
    if (!resolve_dos_path(path, RESOLVE_MAY_BE_NEW, r) || r.names.empty()) return false;
    return write_allowed(r) && hold_entry(r.drive, r.names, true, entry);
}

// A missing entry may be made; an existing one only when it is a regular
// file the user may write.
bool replaceable(const HeldEntry& entry) {
    if (!entry.exists) return true;
    struct stat st {};
    if (fstatat(entry.dir.get(), entry.name.c_str(), &st, 0) != 0) return false;
    return S_ISREG(st.st_mode) &&
           !host_read_only(entry.dir.get(), entry.name.c_str(), st.st_mode, false);
}

}  // namespace

bool file_may_replace(const char* path) {
    ResolvedPath r;
    HeldEntry entry;
    return hold_target(path, r, entry) && replaceable(entry);
}

bool file_replace(const char* from, const char* to) {
    ResolvedPath rf, rt;
    HeldEntry source, target;
    if (!resolve_dos_path(from, RESOLVE_EXISTING, rf) || rf.names.empty() || !write_allowed(rf))
        return false;
    if (!hold_entry(rf.drive, rf.names, false, source) || !source.exists) return false;
    if (!hold_target(to, rt, target) || rt.drive != rf.drive || !replaceable(target)) return false;
    return renameat(source.dir.get(), source.name.c_str(), target.dir.get(), target.name.c_str()) ==
           0;
}

}  // namespace zek
