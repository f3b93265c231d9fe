// Inside the file services: how a DOS path becomes a host path on its drive.
#pragma once

#include <string>
#include <vector>

namespace zek {

// A DOS path taken apart: its drive and the names below the drive's root
// (as the host spells them), with the host path they make.
struct ResolvedPath {
    int drive = 0;
    std::vector<std::string> names;  // below the root; empty at the root
    std::string host;                // the drive's directory followed by the names
    bool exists = false;             // the last name was found on the host
};

enum ResolveMode {
    RESOLVE_EXISTING,    // every name must exist
    RESOLVE_MAY_BE_NEW,  // the last name may be missing (kept as given)
    RESOLVE_PARENT,      // the last name is not looked up at all (a search pattern)
};

// Takes `path` apart on its drive. In RESOLVE_PARENT mode the last name is
// left in `last` and not added to `names`. False when the path leaves its
// drive, its drive is unmapped, a directory on the way is missing, or a name
// is too long.
bool resolve_dos_path(const char* path, ResolveMode mode, ResolvedPath& out,
                      std::string* last = nullptr);

// True when the host path (already existing) stays inside the drive's
// directory once every symbolic link in it is followed.
bool inside_drive(int drive, const std::string& host);

// Whether the user may not write the entry. Root may write anything, so for
// root an entry without any write bit counts as read-only, as it does for
// the file's owner.
bool host_read_only(const std::string& host, unsigned mode);

// The host path of a drive's directory with the names below it.
std::string host_join(int drive, const std::vector<std::string>& names);

}  // namespace zek
