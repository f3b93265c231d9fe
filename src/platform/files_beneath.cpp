// Opens that stay below a confined drive's directory. The whole path goes
// to openat2 with RESOLVE_BENEATH where the kernel has it; otherwise, and
// whenever a link must be judged by its target (one written as a host path,
// or one at the end of the path), the names are taken one by one with
// O_NOFOLLOW from the drive's directory descriptor, so that no name swapped
// for a link between a check and its use can lead outside.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "core/resettable.h"
#include "platform/files_resolve.h"

namespace zek {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

constexpr int LINK_HOPS_MAX = 40;  // links followed in one lookup, as the kernel allows
constexpr int RACE_TRIES = 3;      // opens of a name that turned into a link while it was opened

struct BeneathState {
    bool use_openat2 = true;  // try openat2 first (false once the kernel lacks it, or for tests)
};
BeneathState bs;
const Resettable beneath_resets{beneath_reset};

int openat2_beneath(int dir, const std::string& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<__u64>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) {
        bs.use_openat2 = false;
        return -1;
    }
    return static_cast<int>(fd);
}

// The errors of openat2 after which the walk name by name must judge: a
// link written as a host path or one that climbs (EXDEV), a final link
// (ELOOP, or ENOTDIR where a directory was asked for), a rename that raced a
// ".." (EAGAIN), a kernel without the call (ENOSYS), or a sandbox that
// refuses it (EPERM; the walk then meets any real EPERM itself).
bool walk_decides(int error) {
    return error == EXDEV || error == ELOOP || error == ENOTDIR || error == EAGAIN ||
           error == ENOSYS || error == EPERM;
}

// Names that openat2 may take as one path: no "", "." or "..".
bool plain_names(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.empty() || name == "." || name == "..") return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& names, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (!path.empty()) path += '/';
        path += names[i];
    }
    return path.empty() ? "." : path;
}

// Only an O_PATH open with O_NOFOLLOW hands out a link itself.
bool opened_link(int fd, int flags) {
    struct stat st {};
    return (flags & O_PATH) && fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
}

// One lookup in progress: the directory reached and the names still to take.
struct Walk {
    int drive = 0;
    std::vector<std::string> at;   // the real directories reached below the root
    Fd dir;                        // the last of them; none at the root
    std::deque<std::string> rest;  // names still to take
    int hops = 0;                  // links followed so far
    bool final_link = false;       // the last name came out of a link

    int here() const { return dir ? dir.get() : drive_root_fd(drive); }

    bool step_into(const std::string& name) {
        int fd = openat(here(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        dir.reset(fd);
        at.push_back(name);
        return true;
    }

    // ".." by name: the walk starts again from the root along what is left.
    bool go_up() {
        if (at.empty()) {
            errno = EXDEV;
            return false;
        }
        std::vector<std::string> up(at.begin(), at.end() - 1);
        at.clear();
        dir.reset();
        for (const std::string& name : up) {
            if (!step_into(name)) return false;
        }
        return true;
    }

    // Puts the target of the link `name` in its place. A target written as
    // a host path must lie inside the drive's directory; a relative one goes
    // on from here, and its ".." never climbs above the root.
    bool follow_link(const std::string& name, bool last) {
        if (++hops > LINK_HOPS_MAX) {
            errno = ELOOP;
            return false;
        }
        char buf[PATH_MAX];
        ssize_t n = readlinkat(here(), name.c_str(), buf, sizeof buf);
        if (n <= 0) {
            if (n == 0) errno = ENOENT;
            return false;
        }
        if (static_cast<std::size_t>(n) >= sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string target(buf, static_cast<std::size_t>(n));
        std::vector<std::string> names;
        if (target[0] == '/') {
            if (!names_below_root(drive, target, names)) {
                errno = EXDEV;
                return false;
            }
            at.clear();
            dir.reset();
        } else {
            names = split_host_path(target);
        }
        rest.insert(rest.begin(), names.begin(), names.end());
        final_link = final_link || last;
        return true;
    }

    bool hold(const std::string& name, bool exists, HeldEntry& out) {
        int fd = dir ? dir.release() : fcntl(drive_root_fd(drive), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return false;
        out.dir.reset(fd);
        out.name = name;
        out.exists = exists;
        out.via_link = final_link;
        out.nofollow = true;
        return true;
    }
};

bool walk(int drive, const std::vector<std::string>& names, bool follow, HeldEntry& out) {
    Walk w;
    w.drive = drive;
    w.rest.assign(names.begin(), names.end());
    while (!w.rest.empty()) {
        std::string name = std::move(w.rest.front());
        w.rest.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!w.go_up()) return false;
            continue;
        }
        bool last = w.rest.empty();
        struct stat st {};
        if (fstatat(w.here(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!last || errno != ENOENT) return false;
            return w.hold(name, false, out);
        }
        if (S_ISLNK(st.st_mode) && (follow || !last)) {
            if (!w.follow_link(name, last)) return false;
            continue;
        }
        if (last) return w.hold(name, true, out);
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        if (!w.step_into(name)) return false;
    }
    return w.hold(".", true, out);
}

// On the drive that is the whole host: the directory above the last name is
// opened by its host path, links and all, as any program would.
bool hold_on_host(int drive, const std::vector<std::string>& names, bool follow, HeldEntry& out) {
    std::size_t above = names.empty() ? 0 : names.size() - 1;
    std::vector<std::string> parent(names.begin(), names.begin() + static_cast<long>(above));
    out.name = names.empty() ? std::string(".") : names.back();
    out.dir.reset(::open(host_join(drive, parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!out.dir) return false;
    out.nofollow = !follow;
    struct stat st {};
    out.exists =
        fstatat(out.dir.get(), out.name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    return true;
}

// The one-call form: openat2 reaches the directory above the last name (the
// kernel follows links on the way only while they stay beneath the root),
// and the last name is taken here unless it is a link that must be followed.
bool hold_fast(int drive, const std::vector<std::string>& names, bool follow, HeldEntry& out,
               bool& decided) {
    decided = true;
    int fd = openat2_beneath(drive_root_fd(drive), joined(names, names.size() - 1),
                             O_PATH | O_DIRECTORY, 0);
    if (fd < 0) {
        decided = !walk_decides(errno);
        return false;
    }
    out.dir.reset(fd);
    out.name = names.back();
    out.nofollow = true;
    struct stat st {};
    if (fstatat(fd, out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out.exists = false;
        return errno == ENOENT;
    }
    out.exists = true;
    if (S_ISLNK(st.st_mode) && follow) decided = false;
    return true;
}

}  // namespace

bool hold_entry(int drive, const std::vector<std::string>& names, bool follow, HeldEntry& out) {
    out = HeldEntry{};
    if (drive_root_fd(drive) < 0) return hold_on_host(drive, names, follow, out);
    if (bs.use_openat2 && !names.empty() && plain_names(names)) {
        bool decided = false;
        bool held = hold_fast(drive, names, follow, out, decided);
        if (decided) return held;
        out = HeldEntry{};
    }
    return walk(drive, names, follow, out);
}

int open_beneath(int drive, const std::vector<std::string>& names, int flags, mode_t mode) {
    if (drive_root_fd(drive) < 0)
        return ::open(host_join(drive, names).c_str(), flags | O_CLOEXEC, mode);
    if (bs.use_openat2 && plain_names(names)) {
        int fd = openat2_beneath(drive_root_fd(drive), joined(names, names.size()),
                                 flags | O_NOFOLLOW, mode);
        if (fd >= 0 && !opened_link(fd, flags)) return fd;
        if (fd >= 0) ::close(fd);
        if (fd < 0 && !walk_decides(errno)) return -1;
    }
    for (int tries = 0; tries < RACE_TRIES; ++tries) {
        HeldEntry entry;
        if (!hold_entry(drive, names, true, entry)) return -1;
        int how = flags | O_NOFOLLOW | O_CLOEXEC;
        if (entry.via_link) how &= ~O_CREAT;  // a link is written through only to what exists
        int fd = openat(entry.dir.get(), entry.name.c_str(), how, mode);
        if (fd >= 0 && !opened_link(fd, how)) return fd;
        if (fd >= 0) ::close(fd);
        if (fd < 0 && errno != ELOOP) return -1;
        // The name became a link since it was found: look again.
    }
    errno = ELOOP;
    return -1;
}

bool stat_beneath(int drive, const std::vector<std::string>& names, struct stat& st) {
    HeldEntry entry;
    if (!hold_entry(drive, names, true, entry) || !entry.exists) return false;
    int flags = entry.nofollow ? AT_SYMLINK_NOFOLLOW : 0;
    if (fstatat(entry.dir.get(), entry.name.c_str(), &st, flags) != 0) return false;
    return !(entry.nofollow && S_ISLNK(st.st_mode));
}

void beneath_use_openat2(bool use) {
    bs.use_openat2 = use;
}

void beneath_reset() {
    bs = BeneathState{};
}

}  // namespace zek
