#include "platform/device_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zek {
namespace {

// A name appearing in the directory, the directory itself going away, and
// (in the name's own directory) a new node's permissions being set, which
// udev does just after it makes the node.
constexpr unsigned APPEAR = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr unsigned APPEAR_OR_READY = APPEAR | IN_ATTRIB;

// The nearest directory at or above the one holding `path` that exists.
std::string existing_directory(const std::string& path) {
    std::string dir = path;
    for (;;) {
        std::size_t slash = dir.find_last_of('/');
        if (slash == std::string::npos) return ".";
        dir = slash == 0 ? "/" : dir.substr(0, slash);
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dir;
        if (dir == "/") return dir;
    }
}

}  // namespace

DeviceWatch::~DeviceWatch() {
    stop();
}

bool DeviceWatch::add(const std::string& path, unsigned mask) {
    std::string dir = existing_directory(path[0] == '/' ? path : "./" + path);
    return inotify_add_watch(fd_, dir.c_str(), mask | IN_ONLYDIR) >= 0;
}

void DeviceWatch::watch(const std::string& path, const std::string& target) {
    stop();
    path_ = path;
    target_ = target;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    complete_ = add(path_, APPEAR_OR_READY);
    if (!target_.empty() && !add(target_, APPEAR)) complete_ = false;
}

void DeviceWatch::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    complete_ = false;
}

bool DeviceWatch::take_events() {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buf[4096];
    bool any = false;
    while (::read(fd_, buf, sizeof buf) > 0) any = true;
    if (any) watch(path_, target_);
    return any;
}

}  // namespace zek
