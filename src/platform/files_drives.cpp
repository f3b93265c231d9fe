// The drive table: which host directory each letter stands for, the current
// drive and each drive's current directory, and the walk that turns a DOS
// path into a host path without ever leaving the drive's directory.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/resettable.h"
#include "platform/files.h"
#include "platform/files_resolve.h"

namespace zek {
namespace {

struct Drive {
    bool mapped = false;           // the letter stands for a directory
    std::string root;              // its host directory, links resolved ("/" for the whole host)
    int root_fd = -1;              // that directory, held open for confined opens; -1 for "/"
    std::vector<std::string> cwd;  // its current directory: names below the root
};

struct DriveState {
    bool ready = false;           // the table has been set up
    Drive drives[DRIVE_LETTERS];  // A: to P:
    int current = 2;              // the current drive, 0 for A
};
DriveState ds;
const Resettable drives_resets{drives_reset};

struct ConfineState {
    bool active = false;  // a caller's drive stands in for the user's drives
    DriveState saved;     // the user's drives meanwhile, their directories still open
};
ConfineState confine;

struct PlacesState {
    bool marked = false;                          // host mode marked the places
    int current = 2;                              // the current drive then
    std::vector<std::string> cwd[DRIVE_LETTERS];  // each drive's directory then
    std::string fence;  // writes on a whole-host drive stay inside this host directory ("" none)
};
PlacesState places;

// Closes the drives' directories and forgets the table.
void forget_drives() {
    for (Drive& drive : ds.drives) {
        if (drive.root_fd >= 0) ::close(drive.root_fd);
    }
    ds = DriveState{};
}

std::vector<std::string> split_host(const std::string& path) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) names.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return names;
}

// The names of `path` below `root`, when `path` is `root` or inside it.
bool below(const std::string& root, const std::string& path, std::vector<std::string>& names) {
    if (root == "/") {
        names = split_host(path);
        return true;
    }
    if (root.empty()) return false;
    if (path.compare(0, root.size(), root) != 0) return false;
    if (path.size() > root.size() && path[root.size()] != '/') return false;
    names = split_host(path.substr(root.size()));
    return true;
}

std::string real_directory(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return "";
    struct stat st {};
    if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return buf;
}

// A letter whose directory cannot be reached or opened stays unmapped.
void map_letter(int d, const std::string& dir) {
    std::string root = real_directory(dir);
    if (root.empty()) return;
    int fd = -1;
    if (root != "/") {
        fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
    }
    Drive& drive = ds.drives[d];
    if (drive.root_fd >= 0) ::close(drive.root_fd);
    drive.mapped = true;
    drive.root = root;
    drive.root_fd = fd;
}

// The start directory goes to the drive that holds it most closely.
void place_start(const char* start_dir) {
    std::string start;
    if (start_dir) {
        start = real_directory(start_dir);
    } else {
        char buf[PATH_MAX];
        if (getcwd(buf, sizeof buf)) start = buf;
    }
    int best = -1;
    std::size_t best_len = 0;
    std::vector<std::string> names;
    for (int d = 0; d < DRIVE_LETTERS; ++d) {
        const Drive& drive = ds.drives[d];
        if (!drive.mapped || start.empty()) continue;
        if (below(drive.root, start, names) && (best < 0 || drive.root.size() > best_len)) {
            best = d;
            best_len = drive.root.size();
        }
    }
    if (best >= 0) {
        below(ds.drives[best].root, start, ds.drives[best].cwd);
        ds.current = best;
        return;
    }
    ds.current = 2;
    for (int d = 0; d < DRIVE_LETTERS; ++d) {
        if (ds.drives[d].mapped) {
            ds.current = d;
            break;
        }
    }
}

void ensure_ready() {
    if (!ds.ready) drives_configure(std::getenv("ZEK_DRIVES"), nullptr);
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The entry of the directory `at` that is `name`, or the one entry equal to
// it ignoring case.
bool find_name(int drive, const std::vector<std::string>& at, const std::string& name,
               std::string& found) {
    int fd = open_beneath(drive, at, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(fd);
        found = name;
        return true;
    }
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    int matches = 0;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            ++matches;
        }
    }
    closedir(d);
    return matches == 1;
}

// A name on the way must be reachable below the drive's root: a directory
// when more names follow, and on a confined drive a link only when it leads
// inside to something that exists. On the whole host any entry will do.
bool usable_entry(int drive, const std::vector<std::string>& names, bool must_be_dir) {
    if (must_be_dir) return Fd(open_beneath(drive, names, O_PATH | O_DIRECTORY)) ? true : false;
    if (drive_root_fd(drive) < 0) return true;
    HeldEntry entry;
    return hold_entry(drive, names, true, entry) && entry.exists;
}

// Splits the DOS names after the drive; false for a name the host cannot hold.
bool split_dos(const char* rest, std::vector<std::string>& parts) {
    std::string part;
    for (const char* p = rest;; ++p) {
        if (*p == '\0' || is_separator(*p)) {
            if (!part.empty()) parts.push_back(part);
            if (part.size() > NAME_BYTES_MAX) return false;
            part.clear();
            if (*p == '\0') return true;
        } else {
            part += *p;
        }
    }
}

}  // namespace

void drives_configure(const char* mapping, const char* start_dir) {
    forget_drives();
    beneath_reset();
    ds.ready = true;
    if (mapping && *mapping) {
        std::string fault;
        for (const DriveMapping& entry : parse_drive_mapping(mapping, fault))
            map_letter(entry.drive, entry.directory);
    } else {
        ds.drives[2].mapped = true;
        ds.drives[2].root = "/";
    }
    place_start(start_dir);
}

void drives_reset() {
    places = PlacesState{};
    drives_restore();
    forget_drives();
    beneath_reset();
}

bool drives_confine(const std::string& root) {
    if (confine.active || root.empty() || root[0] != '/') return false;
    ensure_ready();
    std::string real = real_directory(root);
    if (real.empty()) return false;
    DriveState mine = ds;
    ds = DriveState{};  // the user's descriptors now belong to `mine`
    ds.ready = true;
    map_letter(2, real);
    if (!ds.drives[2].mapped) {
        ds = mine;
        return false;
    }
    confine.saved = mine;
    confine.active = true;
    return true;
}

void drives_restore() {
    if (!confine.active) return;
    forget_drives();
    ds = confine.saved;
    confine = ConfineState{};
}

bool drives_confined() {
    return confine.active;
}

void drives_mark_places() {
    ensure_ready();
    places.marked = true;
    places.current = ds.current;
    for (int d = 0; d < DRIVE_LETTERS; ++d) places.cwd[d] = ds.drives[d].cwd;
}

// A directory that is gone meanwhile leaves its drive at the root.
void drives_back_to_marked_places() {
    if (!places.marked) return;
    places.marked = false;
    for (int d = 0; d < DRIVE_LETTERS; ++d) {
        if (!ds.drives[d].mapped) continue;
        ds.drives[d].cwd = places.cwd[d];
        if (!usable_entry(d, ds.drives[d].cwd, true)) ds.drives[d].cwd.clear();
    }
    if (ds.drives[places.current].mapped) ds.current = places.current;
}

void drives_fence_writes(bool on) {
    places.fence.clear();
    if (!on) return;
    ensure_ready();
    std::string here = host_join(ds.current, ds.drives[ds.current].cwd);
    places.fence = real_directory(here);
    if (places.fence.empty()) places.fence = "/nonexistent";  // nothing may be written
}

bool write_allowed(const ResolvedPath& r) {
    if (places.fence.empty() || ds.drives[r.drive].root_fd >= 0) return true;
    std::vector<std::string> names;
    std::vector<std::string> parent(r.names.begin(), r.names.end() - (r.names.empty() ? 0 : 1));
    std::string dir = real_directory(host_join(r.drive, parent));
    if (dir.empty() || !below(places.fence, dir, names)) return false;
    // A link at the name would lead the write elsewhere: only into the bound.
    struct stat st {};
    if (lstat(r.host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    return realpath(r.host.c_str(), target) && below(places.fence, target, names);
}

int drive_count() {
    ensure_ready();
    int count = 0;
    for (int d = 0; d < DRIVE_LETTERS; ++d) {
        if (ds.drives[d].mapped) count = d + 1;
    }
    return count;
}

bool drive_is_mapped(int drive) {
    ensure_ready();
    return drive >= 0 && drive < DRIVE_LETTERS && ds.drives[drive].mapped;
}

int drive_current() {
    ensure_ready();
    return ds.current;
}

bool drive_select(int drive) {
    if (!drive_is_mapped(drive)) return false;
    ds.current = drive;
    return true;
}

bool drive_directory(int drive, char* buffer, std::size_t size) {
    if (size == 0) return false;
    buffer[0] = '\0';
    if (!drive_is_mapped(drive)) return false;
    std::string text;
    for (const std::string& name : ds.drives[drive].cwd) {
        if (!text.empty()) text += '\\';
        text += name;
    }
    if (text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

std::string host_join(int drive, const std::vector<std::string>& names) {
    std::string host = ds.drives[drive].root;
    for (const std::string& name : names) {
        if (host.empty() || host.back() != '/') host += '/';
        host += name;
    }
    return host;
}

int drive_root_fd(int drive) {
    return ds.drives[drive].root_fd;
}

std::vector<std::string> split_host_path(const std::string& path) {
    return split_host(path);
}

bool names_below_root(int drive, const std::string& host, std::vector<std::string>& names) {
    return below(ds.drives[drive].root, host, names);
}

bool resolve_dos_path(const char* path, ResolveMode mode, ResolvedPath& out, std::string* last) {
    ensure_ready();
    out = ResolvedPath{};
    const char* rest = path;
    out.drive = ds.current;
    if (path[0] != '\0' && path[1] == ':') {
        out.drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
        rest = path + 2;
    }
    if (!drive_is_mapped(out.drive)) return false;
    if (!is_separator(*rest)) out.names = ds.drives[out.drive].cwd;
    std::vector<std::string> parts;
    if (!split_dos(rest, parts)) return false;
    std::string final_name;
    if (mode == RESOLVE_PARENT) {
        if (parts.empty()) return false;
        final_name = parts.back();
        parts.pop_back();
    }
    out.exists = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool is_last = i + 1 == parts.size() && mode != RESOLVE_PARENT;
        if (part == ".") continue;
        if (part == "..") {
            if (!out.names.empty()) out.names.pop_back();  // stops at the root, as on DOS
            continue;
        }
        std::string found;
        if (find_name(out.drive, out.names, part, found)) {
            out.names.push_back(found);
            if (!usable_entry(out.drive, out.names, !is_last)) return false;
            continue;
        }
        if (!is_last || mode != RESOLVE_MAY_BE_NEW) return false;
        out.names.push_back(part);
        out.exists = false;
    }
    out.host = host_join(out.drive, out.names);
    if (out.host.size() >= PATH_MAX) return false;
    // The current directory was checked when it was entered; what stands on
    // the host now must still lie inside the drive. (Each open checks again.)
    if (out.exists) {
        if (!usable_entry(out.drive, out.names, mode == RESOLVE_PARENT)) return false;
    } else if (!usable_entry(out.drive, {out.names.begin(), out.names.end() - 1}, true)) {
        return false;
    }
    if (last) *last = final_name;
    return true;
}

bool dir_change(const char* path) {
    ResolvedPath r;
    if (!resolve_dos_path(path, RESOLVE_EXISTING, r)) return false;
    if (!usable_entry(r.drive, r.names, true)) return false;
    ds.drives[r.drive].cwd = r.names;
    return true;
}

bool dir_exists(const char* path) {
    ResolvedPath r;
    return resolve_dos_path(path, RESOLVE_EXISTING, r) && usable_entry(r.drive, r.names, true);
}

bool host_path(const char* path, std::string& host, bool may_be_new) {
    ResolvedPath r;
    if (!resolve_dos_path(path, may_be_new ? RESOLVE_MAY_BE_NEW : RESOLVE_EXISTING, r))
        return false;
    host = r.host;
    return true;
}

bool dos_path_of(const char* host_directory, std::string& dos) {
    ensure_ready();
    std::string real = real_directory(host_directory);
    if (real.empty()) return false;
    int best = -1;
    std::size_t best_len = 0;
    std::vector<std::string> names, best_names;
    for (int d = 0; d < DRIVE_LETTERS; ++d) {
        const Drive& drive = ds.drives[d];
        if (drive.mapped && below(drive.root, real, names) &&
            (best < 0 || drive.root.size() > best_len)) {
            best = d;
            best_len = drive.root.size();
            best_names = names;
        }
    }
    if (best < 0) return false;
    dos = std::string(1, static_cast<char>('A' + best)) + ":\\";
    for (std::size_t i = 0; i < best_names.size(); ++i) {
        if (i > 0) dos += '\\';
        dos += best_names[i];
    }
    return true;
}

std::int64_t disk_free(int drive) {
    if (!drive_is_mapped(drive)) return -1;
    struct statvfs fs {};
    if (statvfs(ds.drives[drive].root.c_str(), &fs) != 0) return -1;
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

}  // namespace zek
