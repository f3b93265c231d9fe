// The screen, the event loop (the clock service) and the process of a POSIX
// host, and their installation.
#include "platform/posix.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_wait.h"
#include "platform/line_wait.h"
#include "platform/platform.h"
#include "platform/posix_keyboard.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace zek {
namespace {

// Writes all of the bytes to a descriptor, sleeping while it is full.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the stream is gone; nothing more can be shown
        }
    }
}

// Output that a wait finds less than this after a wait last wrote to the
// screen is held until then: a stream of small pieces (a progress mark per
// block of a transfer) costs one write per hold instead of one each, and a
// person sees no difference. Output after a quiet moment is written at once.
constexpr Micros SCREEN_HOLD_US = 10000;

// Standard output and standard error share one buffer, so that their bytes
// reach the terminal in the order written. 4 KiB, a pseudo-terminal's own
// piece: under a flood a larger buffer writes less often but in pieces the
// terminal's reader cannot take at once, and the display runs slower.
class PosixScreen : public Screen {
  public:
    // Plain lines: no CR, no other control but LF and TAB (a log, the journal).
    void use_plain_lines() { plain_ = true; }
    void write(Stream stream, const char* data, std::size_t size) override {
        if (plain_)
            write_plain(stream, data, size);
        else
            write_raw(stream, data, size);
    }
    void write_raw(Stream stream, const char* data, std::size_t size) {
        int fd = stream == STREAM_ERR ? STDERR_FILENO : STDOUT_FILENO;
        if (fd != fd_ || used_ + size > sizeof buf_) flush();
        fd_ = fd;
        if (size > sizeof buf_) {
            write_all(fd, data, size);
            return;
        }
        std::memcpy(buf_ + used_, data, size);
        used_ += size;
    }
    void flush() override {
        if (used_ > 0) write_all(fd_, buf_, used_);
        used_ = 0;
    }
    // For a wait: writes what is held unless a wait wrote less than the hold
    // ago. Returns when the held bytes are due, or WAIT_FOREVER.
    Micros flush_unless_recent(Micros now) {
        if (used_ == 0) return WAIT_FOREVER;
        Micros due = waited_write_at_ + SCREEN_HOLD_US;
        if (now < due) return due;
        flush();
        waited_write_at_ = now;
        return WAIT_FOREVER;
    }
    // The terminal's own width; 80 when the output is no terminal or gives none.
    int columns() const override {
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
        return 80;
    }
    bool is_terminal() const override { return isatty(STDOUT_FILENO) != 0; }
    int rows() const override {
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
        return 24;
    }
    bool take_resize() override { return signals_take_resize(); }
    void clear() override {
        flush();
        if (isatty(STDOUT_FILENO)) write_all(STDOUT_FILENO, "\033[H\033[2J", 7);
    }

  private:
    void write_plain(Stream stream, const char* data, std::size_t size) {
        char kept[512];
        while (size > 0) {
            std::size_t n = 0, used = 0;
            for (; used < size && n < sizeof kept; ++used) {
                auto c = static_cast<unsigned char>(data[used]);
                if (c == '\n' || c == '\t' || (c >= ' ' && c != 0x7f)) kept[n++] = data[used];
            }
            write_raw(stream, kept, n);
            data += used;
            size -= used;
        }
    }
    bool plain_ = false;  // the screen is a log of plain lines
    char buf_[4096];      // bytes not yet written
    std::size_t used_ = 0;
    int fd_ = STDOUT_FILENO;      // the stream the buffered bytes belong to
    Micros waited_write_at_ = 0;  // when a wait last wrote to the screen
};

// The program's event loop behind the Clock service: the one place that
// sleeps. Each wait sends the line's bytes, writes the held screen output
// when due, does the line's idle work (a caller turned away) and notices
// termination, then sleeps (host_wait.h) on the keyboard and the line until
// one is ready or the deadline comes.
class PosixEventLoop : public Clock {
  public:
    PosixEventLoop(PosixKeyboard& kbd, PosixScreen& screen) : kbd_(kbd), screen_(screen) {}
    Micros now() override { return monotonic_now(); }
    int wait(int what, Micros deadline) override;

  private:
    int wait_once(int what, Micros deadline, bool& idle_ready);
    PosixKeyboard& kbd_;
    PosixScreen& screen_;
};

class PosixProcess : public Process {
  public:
    // The line's last words, within their bound: a far end that does not
    // read never holds the program. The screen shows them meanwhile.
    void exit_program(int code) override {
        line_waits_ending();
        flush_output();
        line().deliver(line_deadline(LAST_WORDS_US));
        terminal_restore();
        std::exit(code);
    }
};

// The line's bytes go out first: a peer waits for them. Screen output held
// by the hold is written when it is due, and the wait goes on.
int PosixEventLoop::wait(int what, Micros deadline) {
    line().flush();
    Micros screen_due = screen_.flush_unless_recent(now());
    if ((what & WAIT_KEYBOARD) && kbd_.has_buffered()) return WAIT_KEYBOARD;
    for (;;) {
        bool idle_ready = false;
        bool for_screen = screen_due < deadline;
        int result = wait_once(what, for_screen ? screen_due : deadline, idle_ready);
        if (for_screen && now() >= screen_due) {
            screen_.flush_unless_recent(now());
            screen_due = WAIT_FOREVER;
            if (result == 0 && !idle_ready) continue;
        }
        if (!idle_ready) return result;
        // The line did its own work (a caller turned away); the wait goes on
        // unless something it waits for came or its time is up.
        line().idle_work();
        if (result != 0 || (deadline != WAIT_FOREVER && now() >= deadline)) return result;
    }
}

// One sleep (host_wait.h). A wait that is not for the line still sleeps on
// what the line needs watched meanwhile; `idle_ready` tells that it is ready.
int PosixEventLoop::wait_once(int what, Micros deadline, bool& idle_ready) {
    pollfd fds[SLEEP_FDS_MAX];
    std::size_t n = 0;
    int kbd_at = -1, line_at = -1, idle_at = -1;
    auto watch = [&](PollRequest r, int& at) {
        if (r.fd < 0) return;
        at = static_cast<int>(n);
        fds[n++] = {r.fd, r.events, 0};
    };
    if (what & WAIT_KEYBOARD) watch(kbd_.poll_request(), kbd_at);
    if (what & WAIT_LINE) {
        watch(line().poll_request(), line_at);
        deadline = std::min(deadline, line().next_change());
    } else {
        watch(line().idle_request(), idle_at);
    }
    sleep_on(fds, n, deadline, true);
    int result = 0;
    if (kbd_at >= 0 && fds[kbd_at].revents) {
        kbd_.note_ready();
        result |= WAIT_KEYBOARD;
    }
    if (line_at >= 0 && fds[line_at].revents) result |= WAIT_LINE;
    idle_ready = idle_at >= 0 && fds[idle_at].revents;
    return result;
}

struct PosixServices {
    PosixKeyboard keyboard;
    PosixScreen screen;
    PosixEventLoop event_loop{keyboard, screen};
    PosixProcess process;
};

}  // namespace

void install_posix_platform(bool plain_lines) {
    static PosixServices services;
    if (plain_lines) services.screen.use_plain_lines();
    signals_install();
    terminal_enter_raw();
    install_keyboard(&services.keyboard);
    install_screen(&services.screen);
    install_clock(&services.event_loop);
    install_process(&services.process);
}

}  // namespace zek
