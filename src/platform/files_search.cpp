// Directory searches the DOS way on host directories: wildcard names, the
// attribute mask, attributes derived from the host, packed times and dates.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/files_resolve.h"

namespace zek {
namespace {

// Walks a host directory and hands out the entries that fit a DOS wildcard and an attribute mask.
// find_first resolves the path, opens the directory and stores the search in DirSearch; it then
// takes its result from find_next, which reads on until take_entry accepts a name. The open
// directory stream in DirSearch carries the position between calls. It is closed when the names
// run out, when a new search starts or when the DirSearch is destroyed.
int fold(unsigned char c) {
    return std::tolower(c);
}

// * matches any run (dots included), ? exactly one character.
bool glob(const char* p, const char* n) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        // On a mismatch only the latest star is retried, taking one character more. With "*ab"
        // against "aab", 'b' fails on the second 'a', so matching resumes there and succeeds.
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && fold(*p) == fold(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

std::uint8_t attributes_of(const char* name, const struct stat& st, bool read_only) {
    std::uint8_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= ATTR_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        attr |= ATTR_ARCHIVE;
    } else {
        attr |= ATTR_SYSTEM;
    }
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (name[0] == '.' && !dots) attr |= ATTR_HIDDEN;
    if (read_only) attr |= ATTR_READ_ONLY;
    return attr;
}

// Fills `entry` for one directory entry when it matches the search.
bool take_entry(DirSearch& s, const char* name, DosEntry& entry) {
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (dots && (!s.below_root || !(s.attributes & ATTR_DIRECTORY))) return false;
    // Longer names are skipped here because the copy into entry.name below checks no length.
    if (std::strlen(name) > NAME_BYTES_MAX) return false;
    if (!dos_wildcard_match(s.pattern.c_str(), name)) return false;
    int dir = dirfd(static_cast<DIR*>(s.dir));
    struct stat st {};
    // An entry removed since readdir returned it fails here and is passed over, without ending the
    // search.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    bool read_only = false;
    if (S_ISLNK(st.st_mode) || dots) {
        // A link counts as what it leads to, and only when that is on the
        // drive; . and .. are taken by name, never above the drive's root.
        std::vector<std::string> names = s.names;
        names.push_back(name);
        HeldEntry held;
        if (!hold_entry(s.drive, names, true, held) || !held.exists) return false;
        int flags = held.nofollow ? AT_SYMLINK_NOFOLLOW : 0;
        if (fstatat(held.dir.get(), held.name.c_str(), &st, flags) != 0) return false;
        if (held.nofollow && S_ISLNK(st.st_mode)) return false;
        read_only = host_read_only(held.dir.get(), held.name.c_str(), st.st_mode, held.nofollow);
    } else {
        read_only = host_read_only(dir, name, st.st_mode, true);
    }
    std::uint8_t attr = attributes_of(name, st, read_only);
    if (dots) attr &= ~ATTR_READ_ONLY;
    // Only these three bits can exclude an entry; archive and read-only never do. With a mask of
    // 0, a plain file is found but a directory or ".profile" is not.
    std::uint8_t extra = attr & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
    if (extra & ~s.attributes) return false;
    entry.attribute = attr;
    dos_time_date(static_cast<std::int64_t>(st.st_mtime), entry.time, entry.date);
    entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::memcpy(entry.name, name, std::strlen(name) + 1);
    return true;
}

}  // namespace

bool host_read_only(int dir, const char* name, unsigned mode, bool nofollow) {
    // Any failure counts as read-only, not only a refused permission.
    if (faccessat(dir, name, W_OK, nofollow ? AT_SYMLINK_NOFOLLOW : 0) != 0) return true;
    return geteuid() == 0 && (mode & 0222) == 0;
}

DirSearch::~DirSearch() {
    find_close(*this);
}

bool dos_wildcard_match(const char* pattern, const char* name) {
    std::size_t len = std::strlen(pattern);
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*') {
        // "X.*" takes names without an extension too: "*.*" is every name.
        std::string base(pattern, len - 2);
        // When this fails, the whole pattern is still tried below: "READ.*" takes "READ" here and
        // "READ.ME" there.
        if (glob(base.c_str(), name)) return true;
    } else if (len >= 1 && pattern[len - 1] == '.' && std::strcmp(pattern, ".") != 0 &&
               std::strcmp(pattern, "..") != 0) {
        // "X." takes only names without an extension.
        std::string base(pattern, len - 1);
        return std::strchr(name, '.') == nullptr && glob(base.c_str(), name);
    }
    return glob(pattern, name);
}

void dos_time_date(std::int64_t seconds, std::uint16_t& time, std::uint16_t& date) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;  // 1 January 1980
        return;
    }
    // The year has seven bits counted from 1980, so later dates are held at 31 December 2107,
    // 23:59:58.
    if (tm.tm_year > 80 + 127) {
        time = (23 << 11) | (59 << 5) | 29;
        date = (127 << 9) | (12 << 5) | 31;
        return;
    }
    // Seconds are stored in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079. For 15 March
    // 2024 the date is 22528 + 96 + 15 = 22639.
    time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    date =
        static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

bool find_first(DirSearch& search, const char* pattern, int attributes, DosEntry& entry) {
    find_close(search);
    ResolvedPath r;
    std::string last;
    if (!resolve_dos_path(pattern, RESOLVE_PARENT, r, &last)) return false;
    int fd = open_beneath(r.drive, r.names, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds, so a failure leaves it to be
    // closed here.
    if (!d) {
        ::close(fd);
        return false;
    }
    search.dir = d;
    search.host_dir = r.host;
    search.names = r.names;
    search.pattern = last;
    search.attributes = attributes & 0xFF;
    // At the root this is false, and take_entry then leaves out "." and "..".
    search.below_root = !r.names.empty();
    search.drive = r.drive;
    return find_next(search, entry);
}

bool find_next(DirSearch& search, DosEntry& entry) {
    DIR* d = static_cast<DIR*>(search.dir);
    // After the last entry the stream is null, so further calls keep returning false.
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        if (take_entry(search, e->d_name, entry)) return true;
    }
    find_close(search);
    return false;
}

void find_close(DirSearch& search) {
    if (search.dir) closedir(static_cast<DIR*>(search.dir));
    // Clearing the pointer makes a repeated close harmless, as when the destructor runs after an
    // exhausted search.
    search.dir = nullptr;
}

}  // namespace zek
