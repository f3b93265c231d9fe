// The callers file and kin: owned by the user, mode without any group or
// other bits, never reached through a link.
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files_resolve.h"

namespace zek {
namespace {

// Why an open file may not hold secrets, or "" when it may.
std::string loose_reason(int fd, const std::string& path) {
    struct stat st {};
    // The checks look at the open descriptor, not the path, so they hold for the very file that is
    // then read or written, even if the path is renamed meanwhile.
    if (fstat(fd, &st) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
    if (st.st_uid != geteuid()) return path + ": not owned by this user";
    // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0 and passes.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return path + ": readable or writable by others (chmod 600 " + path + ")";
    return "";
}

// Whether others could delete or swap the entry `name` of a directory: it
// is not the user's (nor root's), or the group or others may write it, unless
// it is sticky (as /tmp), where they may not touch another's entries.
bool directory_loose(const struct stat& st) {
    if (st.st_uid != geteuid() && st.st_uid != 0) return true;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// Why the directories that hold `path` (its own up to the user's home, or
// up to / outside it) let others remove or replace it, or "".
std::string loose_directories(const std::string& path) {
    const char* home_env = std::getenv("HOME");
    std::string home = home_env && home_env[0] == '/' ? home_env : "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    std::size_t end = path.rfind('/');
    if (end == std::string::npos) return "";  // a name in the current directory
    for (;;) {
        std::string dir = path.substr(0, end == 0 ? 1 : end);
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0 && directory_loose(st)) {
            std::string why = path;
            why.append(": its directory ").append(dir).append(" may be written by others");
            return why;
        }
        if (end == 0 || dir == home) return "";
        end = path.rfind('/', end - 1);
        if (end == std::string::npos) return "";
    }
}

}  // namespace

bool make_private_parents(const std::string& path) {
    std::size_t end = path.rfind('/');
    // A bare name, or a file right under the root, has no directory to make.
    if (end == std::string::npos || end == 0) return true;
    const std::string dir = path.substr(0, end);
    // For /a/b/file this makes /a, then /a/b: the last find gives npos, so substr takes the whole
    // of dir before the loop ends.
    for (std::size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        ::mkdir(dir.substr(0, at).c_str(), 0700);  // one that is there already is fine
        if (at == std::string::npos) break;
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PrivateFile read_private_file(const std::string& path, std::string& text, std::string& why) {
    text.clear();
    why.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return PrivateFile::missing;
        why = path + ": " + (errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        return errno == ELOOP ? PrivateFile::loose : PrivateFile::unreadable;
    }
    why = loose_reason(fd.get(), path);
    if (why.empty()) why = loose_directories(path);
    if (!why.empty()) return PrivateFile::loose;
    char buf[4096];
    for (;;) {
        ssize_t got = ::read(fd.get(), buf, sizeof buf);
        if (got == 0) return PrivateFile::read;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > PRIVATE_FILE_MAX) {
            why = path + ": " + (got < 0 ? std::strerror(errno) : "too large");
            text.clear();
            return PrivateFile::unreadable;
        }
        text.append(buf, static_cast<std::size_t>(got));
    }
}

bool append_private_file(const std::string& path, const std::string& line, std::string& why) {
    why.clear();
    make_private_parents(path);  // a failure shows as the open's
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    // The 0600 above counts only when the open creates the file; one already there keeps its mode
    // and owner, so it is checked before anything is written.
    why = loose_reason(fd.get(), path);
    if (!why.empty()) return false;
    std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd.get(), text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            why = path + ": " + std::strerror(errno);
            return false;
        }
        // A short write goes on where it stopped: 10 of 25 bytes taken leaves 15 for the next
        // round.
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd.get()) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zek
