// Port locking. The holder of a flock is found in /proc/locks by the device's
// file system and inode, so the message can say who has the port.
#include "platform/port_lock.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/control.h"

namespace zek {
namespace {

constexpr std::size_t HOLDER_NAME_MAX = 32;  // characters of the holder's name shown
constexpr int PROC_LINE_MAX = 256;           // a line of /proc/locks fits; a longer one is cut

// The name a process goes by, cut to printable characters. (stdio rather
// than a stream: iostreams would bring their locale machinery into the
// program for two small reads.)
std::string process_name(long pid) {
    std::string shown;
    std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r");
    if (!in) return shown;
    char name[HOLDER_NAME_MAX + 1] = "";
    if (!std::fgets(name, sizeof name, in)) name[0] = '\0';
    std::fclose(in);
    for (const char* c = name; *c && *c != CHAR_LF; ++c)
        shown += (*c >= CHAR_SPACE && *c < CHAR_DEL) ? *c : '?';
    return shown;
}

// " held by process N (name)" for the flock on the device `st` describes, or "".
std::string flock_holder(const struct stat& st) {
    std::FILE* locks = std::fopen("/proc/locks", "r");
    if (!locks) return "";
    char line[PROC_LINE_MAX];
    long holder = -1;
    while (holder < 0 && std::fgets(line, sizeof line, locks)) {
        char kind[16] = "", mode[16] = "";
        long pid = 0;
        unsigned major_no = 0, minor_no = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %15s %ld %x:%x:%lu", kind, mode, &pid, &major_no,
                        &minor_no, &inode) != 6)
            continue;
        if (std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major_no == major(st.st_dev) &&
            minor_no == minor(st.st_dev))
            holder = pid;
    }
    std::fclose(locks);
    if (holder < 0) return "";
    return " held by process " + std::to_string(holder) + " (" + process_name(holder) + ")";
}

}  // namespace

bool lock_port(int fd, const std::string& path, std::string& error) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        struct stat st {};
        if (errno == EWOULDBLOCK)
            error = "the port is locked by another program (flock on " + path +
                    (fstat(fd, &st) == 0 ? flock_holder(st) : "") + ")";
        else
            error = std::string("cannot lock the port (flock: ") + std::strerror(errno) + ")";
        return false;
    }
    // Refused only by a device that is no terminal; the flock still holds.
    ioctl(fd, TIOCEXCL);
    return true;
}

void unlock_port(int fd) {
    ioctl(fd, TIOCNXCL);
}

// The kernel does not tell who holds the exclusive mode; the holder of the
// flock, which another copy of this program or picocom also has, it does.
std::string exclusive_use_error(const std::string& path) {
    struct stat st {};
    std::string holder = stat(path.c_str(), &st) == 0 ? flock_holder(st) : "";
    std::string text = "the port is in exclusive use by another program (TIOCEXCL";
    if (!holder.empty()) text += "; flock on " + path + holder;
    return text + ")";
}

}  // namespace zek
