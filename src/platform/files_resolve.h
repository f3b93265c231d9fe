// Inside the file services: how a DOS path becomes a host path on its drive.
// resolve_dos_path, split_host_path, names_below_root, host_join and
// drive_root_fd are in files_drives.cpp, parse_drive_mapping in
// files_mapping.cpp, host_read_only in files_search.cpp, the opens beneath a
// drive's root in files_beneath.cpp.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// False when drives_fence_writes bounds writes and the entry `r` (its
// directory, and a link at its name, resolved) lies outside the bound.
bool write_allowed(const ResolvedPath& r);

// One entry of a ZEK_DRIVES value: a drive and the directory named for it.
struct DriveMapping {
    int drive = 0;          // 0 for A
    std::string directory;  // as written
};

// The well-formed entries of a ZEK_DRIVES value, in order. `fault` names the
// first entry the program must refuse at start (empty when there is none);
// whether each directory can be reached is not looked at here.
std::vector<DriveMapping> parse_drive_mapping(const char* mapping, std::string& fault);

// The names of a host path, split at '/'.
std::vector<std::string> split_host_path(const std::string& path);
// The names below the drive's directory of `host` (a host path written with
// that directory as it is mapped); false when it does not start there.
bool names_below_root(int drive, const std::string& host, std::vector<std::string>& names);

// Whether the user may not write the entry `name` of the directory `dir`.
// Root may write anything, so for root an entry without any write bit counts
// as read-only, as it does for the file's owner. With `nofollow` a link is
// judged itself, never what it leads to.
bool host_read_only(int dir, const char* name, unsigned mode, bool nofollow);

// The host path of a drive's directory with the names below it.
std::string host_join(int drive, const std::vector<std::string>& names);

// The descriptor of a confined drive's directory, opened when the drives were
// mapped; -1 for a drive that stands for the whole host ("/").
int drive_root_fd(int drive);

// ---- Opens that stay below a drive's root (files_beneath.cpp) ----------
//
// On a confined drive every name is opened relative to the drive's directory
// descriptor, never through a host path, and a symbolic link is followed only
// when its target lies inside the drive; so a link planted or swapped in
// while a command runs can never lead the open outside. On the drive that is
// the whole host these are plain opens of the host path.

// A descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release();
    void reset(int fd = -1);
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// One entry of a drive, held through the directory that contains it.
struct HeldEntry {
    Fd dir;                 // the directory that holds the entry
    std::string name;       // the entry's name in it; "." for the directory itself
    bool exists = false;    // the entry was there when it was found
    bool via_link = false;  // a link was followed to reach it
    bool nofollow = false;  // act on the name itself: a link there is not followed
};

// Finds `names` below the drive's root ("." and ".." may appear and are taken
// by name, never above the root). With `follow` a final link is followed when
// it leads inside the drive and to something that exists; without it the link
// itself is the entry. A missing last name gives true with `exists` false.
// False (errno set) when a directory on the way is missing or not one, or a
// link leads outside.
bool hold_entry(int drive, const std::vector<std::string>& names, bool follow, HeldEntry& out);
// Opens the entry that `names` stand for with open(2) `flags`; a final link
// is followed as hold_entry follows it, and is never created through. -1 with
// errno on failure.
int open_beneath(int drive, const std::vector<std::string>& names, int flags, mode_t mode = 0);
// The host's information on what `names` stand for, links followed as by
// open_beneath.
bool stat_beneath(int drive, const std::vector<std::string>& names, struct stat& st);
// Tests only: false makes every confined open walk name by name, as on a
// kernel without openat2; true uses openat2 when the kernel has it.
void beneath_use_openat2(bool use);
void beneath_reset();

}  // namespace zek
