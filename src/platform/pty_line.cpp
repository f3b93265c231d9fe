// A pseudo-terminal line. The far end is "there" (DCD on) while some program
// has it open. While nobody has, the master reports a hang-up without end, so
// the wait sleeps on an inotify watch of the far end's path instead, which
// wakes it when a program opens it: no periodic wake-up in either state.
#include "platform/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/line_wait.h"

namespace zek {
namespace {

constexpr Micros LAST_BYTES_GRACE_US = 50000;

// The far end starts in raw mode, so that a program that opens it without
// setting it up (cat, a script) sees the bytes as sent and echoes nothing back.
void make_far_end_raw(const char* path) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    ::close(fd);
}

}  // namespace

std::string pty_link_refusal(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return "";
    return path + " exists and is not a symbolic link; it is left as it is";
}

PtyLine::~PtyLine() {
    remove_link();
    if (notify_ >= 0) ::close(notify_);
    if (master_ >= 0) ::close(master_);
}

bool PtyLine::open(const std::string& link, std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::strerror(errno);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
        return false;
    }
    slave_path_ = ptsname(master_);
    make_far_end_raw(slave_path_.c_str());
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ >= 0) inotify_add_watch(notify_, slave_path_.c_str(), IN_OPEN);
    if (!link.empty()) make_link(link, error);
    return true;
}

void PtyLine::set_window_size(int columns, int rows) {
    if (master_ < 0 || columns <= 0 || rows <= 0) return;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

// An old link at the path (left by an earlier run) is replaced; anything
// else there is the user's and stays.
void PtyLine::make_link(const std::string& link, std::string& error) {
    bool made = symlink(slave_path_.c_str(), link.c_str()) == 0;
    if (!made && errno == EEXIST && pty_link_refusal(link).empty()) {
        unlink(link.c_str());
        made = symlink(slave_path_.c_str(), link.c_str()) == 0;
    }
    if (made)
        link_ = link;
    else
        error = "cannot make the link " + link + ": " + std::strerror(errno);
}

// Only our own link is removed: one that still leads to the far end.
void PtyLine::remove_link() {
    if (link_.empty()) return;
    char target[4096];
    ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && slave_path_.compare(0, std::string::npos, target, n) == 0) unlink(link_.c_str());
    link_.clear();
}

bool PtyLine::far_end_present() {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 0);
    note_presence(!(p.revents & POLLHUP));
    return present_;
}

// A far end that has gone takes nothing more: what was queued for it and
// not yet read is thrown away, so that the next program to open the line
// does not get the rest of an old stream.
void PtyLine::note_presence(bool present) const {
    if (present_ && !present) {
        ++departures_;
        discard_queued();
    }
    present_ = present;
}

// The queue towards the far end has two parts: the master's flush empties
// the part not yet taken by the far end's line discipline; the rest, already
// in the far end's input buffer, only a flush of the far end's input reaches
// (through its path, which is ours to open while nobody else has it).
void PtyLine::discard_queued() const {
    tcflush(master_, TCOFLUSH);
    int fd = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    tcflush(fd, TCIFLUSH);
    ::close(fd);
}

void PtyLine::drain_notifications() const {
    if (notify_ < 0) return;
    char buf[256];
    while (::read(notify_, buf, sizeof buf) > 0) {
    }
}

std::size_t PtyLine::read(unsigned char* buf, std::size_t max) {
    if (master_ < 0) return 0;
    ssize_t n = ::read(master_, buf, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EIO) note_presence(false);
    return 0;
}

void PtyLine::write(const unsigned char* data, std::size_t size) {
    out_.append(data, size, [this] { flush(); });
}

// Bytes for a line whose far end is not there are dropped, as a modem with no
// call drops them: they must not greet the next program that opens it.
void PtyLine::flush() {
    if (out_.empty()) return;
    if (!far_end_present()) {
        out_.clear();
        return;
    }
    out_.send(master_);
}

// The far end has the bytes once its input queue is empty: closing our end
// would throw away what it has not read. The queue is looked at through the
// far end's path, and must read empty twice in a row, since the kernel
// passes bytes to it a moment after they are written.
void PtyLine::deliver(Micros deadline) {
    if (master_ < 0) return;
    if (!far_end_present()) {
        out_.clear();
        return;
    }
    out_.send(master_, deadline);
    int fd = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    int empty_looks = 0;
    while (empty_looks < 2) {
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) != 0) break;
        empty_looks = unread == 0 ? empty_looks + 1 : 0;
        if (!line_wait_look(deadline)) break;
    }
    ::close(fd);
}

// The far end's last bytes can reach our side a moment after it closed (the
// kernel passes them on later): one more look is due a little after a hang-up.
Micros PtyLine::next_change() const {
    if (hangup_seen_ == 0) return WAIT_FOREVER;
    Micros due = hangup_seen_ + LAST_BYTES_GRACE_US;
    return clock().now() < due ? due : WAIT_FOREVER;
}

unsigned PtyLine::modem_status() {
    if (master_ < 0) return 0;
    unsigned status = LINE_CTS | LINE_DSR;
    if (far_end_present()) status |= LINE_DCD;
    return status;
}

PollRequest PtyLine::poll_request() const {
    if (master_ < 0) return {};
    // A look now: the state may have changed since the last call.
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 0);
    // Bytes the far end wrote before it closed are still read first.
    if (!(p.revents & POLLHUP)) note_presence(true);
    if (!(p.revents & POLLHUP) || (p.revents & POLLIN)) {
        hangup_seen_ = 0;
        return {master_, POLLIN};
    }
    note_presence(false);
    // The watch is emptied only now, before the wait sleeps on it, and the far
    // end looked at again after: an open after that look wakes the wait. Not
    // emptying it on every read saves a system call per read.
    drain_notifications();
    poll(&p, 1, 0);
    if (!(p.revents & POLLHUP) || (p.revents & POLLIN)) {
        hangup_seen_ = 0;
        return {master_, POLLIN};
    }
    if (hangup_seen_ == 0) hangup_seen_ = clock().now();
    return {notify_, POLLIN};
}

}  // namespace zek
