// A real serial port. The port is put in raw mode, 8 data bits, no parity,
// local mode (no open or read waits for carrier), no flow control; its own
// settings come back when the program ends. Nothing tells a poll() that a
// modem status line changed, so while the program watches the lines (it read
// them a moment ago) a wait on the line wakes every few milliseconds to look
// again; otherwise it sleeps until a byte comes.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line_wait.h"
#include "platform/port_lock.h"
#include "platform/serial_speed.h"

namespace zek {
namespace {

constexpr Micros MODEM_SAMPLE_US = 5000;         // how often watched modem lines are looked at
constexpr Micros WATCH_WINDOW_US = 2000000;      // a read of the lines this recent means "watched"
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;  // the device majors of pseudo-terminal slaves
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;

struct SpeedName {
    unsigned rate;
    speed_t speed;
};

// Every speed termios names on this host.
constexpr SpeedName HOST_SPEEDS[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool is_unsupported(int err) {
    return err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// The raw 8N1 format at `speed` (B0: the speed the settings already hold);
// two stop bits at 110 baud, one otherwise.
void set_format(termios& t, speed_t speed) {
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: an empty port reads EAGAIN, a hung-up one 0
    t.c_cc[VTIME] = 0;
    if (speed != B0) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    if (cfgetospeed(&t) == B110) t.c_cflag |= CSTOPB;
}

// Unix 98 pseudo-terminal slaves have these device majors (Linux).
bool is_pseudo_terminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return m >= PTY_SLAVE_MAJOR_FIRST && m <= PTY_SLAVE_MAJOR_LAST;
}

}  // namespace

bool host_speed(unsigned rate, speed_t& speed) {
    for (const SpeedName& s : HOST_SPEEDS) {
        if (s.rate != rate) continue;
        speed = s.speed;
        return true;
    }
    return false;
}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string& path, unsigned speed, std::string& error,
                      std::string& notes) {
    path_ = path;
    speed_t host = B0;
    if (speed != 0 && !host_speed(speed, host)) {
        error = "the host has no speed " + std::to_string(speed);
        return false;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = errno == EBUSY ? exclusive_use_error(path) : std::strerror(errno);
        return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        error = errno == ENOTTY ? "not a serial port" : std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!lock_port(fd_, path, error)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    saved_ = t;
    set_format(t, host);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        error = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    pseudo_ = is_pseudo_terminal(fd_);
    rate_ = port_speed(fd_);
    // Ask once now which modem-line ioctls the device knows, so the user
    // hears of missing lines at the start, in one line, rather than mid-call.
    int bits = 0;
    status_works_ = ioctl(fd_, TIOCMGET, &bits) == 0 || !is_unsupported(errno);
    int none = 0;
    control_works_ = ioctl(fd_, TIOCMBIS, &none) == 0 || !is_unsupported(errno);
    status_reported_ = control_reported_ = !status_works_ || !control_works_;
    if (!status_works_)
        notes += "Line: " + path_ +
                 ": this line has no modem status lines: CTS, DSR, RI and DCD read as off\n";
    else if (!control_works_)
        notes += "Line: " + path_ +
                 ": this line has no modem control lines: DTR and RTS stay as they are\n";
    return true;
}

// A program that ends with DTR on (bye) leaves the call up: the hang-up on
// close that the port's settings may ask for is left out then.
void SerialPort::close() {
    if (fd_ < 0) return;
    termios restore = saved_;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_DTR)) restore.c_cflag &= ~HUPCL;
    // Output still queued after the last words would hold the close.
    if (output_queued() > 0) tcflush(fd_, TCOFLUSH);
    tcsetattr(fd_, TCSANOW, &restore);
    unlock_port(fd_);
    ::close(fd_);
    fd_ = -1;
    out_.clear();
}

// The port went away (an adapter unplugged): said once; from then on the line
// sends nothing, receives nothing and reads every modem line off.
void SerialPort::lost(int err) {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    out_.clear();
    line_tell("\nLine: " + path_ + " is gone (" + std::strerror(err) + "); the line is off\n");
}

bool SerialPort::unsupported(int err, bool& reported, const char* what) {
    if (!is_unsupported(err)) return false;
    if (!reported) line_tell("\nLine: " + path_ + " " + what + " (" + std::strerror(err) + ")\n");
    reported = true;
    return true;
}

std::size_t SerialPort::read(unsigned char* buf, std::size_t max) {
    if (fd_ < 0) return 0;
    ssize_t n = ::read(fd_, buf, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0)
        lost(EIO);  // a hung-up port reads as ended
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        lost(errno);
    return 0;
}

void SerialPort::write(const unsigned char* data, std::size_t size) {
    if (fd_ < 0) return;
    out_.append(data, size, [this] { flush(); });
}

// Waits for the port to take every byte, as a UART's transmitter empties;
// the end of the program (SIGTERM, SIGHUP) and a port that takes nothing
// (OutBuffer::send) cut the wait short.
void SerialPort::flush() {
    if (fd_ < 0) {
        out_.clear();
        return;
    }
    int error = out_.send(fd_);
    if (error != 0 && error != ETIMEDOUT) lost(error);
}

// tcdrain() without its endless wait: the port's output queue is looked at
// until it is empty.
void SerialPort::deliver(Micros deadline) {
    if (fd_ < 0) return;
    int error = out_.send(fd_, deadline);
    if (error != 0 && error != ETIMEDOUT) lost(error);
    while (fd_ >= 0 && output_queued() > 0 && line_wait_look(deadline)) {
    }
}

int SerialPort::output_queued() const {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

unsigned SerialPort::modem_status() {
    if (fd_ < 0 || !status_works_) return 0;
    watched_at_ = clock().now();
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
        if (unsupported(errno, status_reported_, "cannot read its modem lines; they read off"))
            status_works_ = false;
        else
            lost(errno);
        return 0;
    }
    unsigned status = 0;
    if (bits & TIOCM_CTS) status |= LINE_CTS;
    if (bits & TIOCM_DSR) status |= LINE_DSR;
    if (bits & TIOCM_RNG) status |= LINE_RI;
    if (bits & TIOCM_CAR) status |= LINE_DCD;
    return status;
}

// The kernel sets or clears only the bit given: the other lines keep their state.
void SerialPort::switch_line(int bit, bool on) {
    if (fd_ < 0 || !control_works_) return;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return;
    if (unsupported(errno, control_reported_, "cannot switch DTR and RTS"))
        control_works_ = false;
    else
        lost(errno);
}

// What was sent goes out before a hang-up.
void SerialPort::set_dtr(bool on) {
    if (!on) deliver(line_deadline(LAST_WORDS_US));
    switch_line(TIOCM_DTR, on);
}
void SerialPort::set_rts(bool on) {
    switch_line(TIOCM_RTS, on);
}

bool SerialPort::set_speed(unsigned rate) {
    speed_t speed;
    return host_speed(rate, speed) && apply_speed(rate);
}

bool SerialPort::set_other_speed(unsigned rate) {
    return apply_speed(rate);
}

// A termios name where the host has one, else the rate by number. The
// driver may make a speed other than the one asked for (a UART's divisor):
// what it made is read back, and a rate it cannot make within 1% is refused
// with the port's settings as they were.
bool SerialPort::apply_speed(unsigned rate) {
    if (fd_ < 0) return false;
    flush();
    termios before{};
    if (tcgetattr(fd_, &before) != 0) return false;
    speed_t speed = B0;
    bool named = host_speed(rate, speed);
    termios t = before;
    set_format(t, speed);
    if (!named) t.c_cflag &= ~CSTOPB;  // one stop bit, as at every rate but 110
    bool ok = tcsetattr(fd_, TCSANOW, &t) == 0 && (named || set_arbitrary_speed(fd_, rate));
    unsigned made = ok ? port_speed(fd_) : 0;
    if (ok && made != 0 && (made > rate ? made - rate : rate - made) <= rate / 100) {
        rate_ = made;
        return true;
    }
    tcsetattr(fd_, TCSANOW, &before);
    return false;
}

WirePace SerialPort::wire_pace() const {
    if (pseudo_) return {};
    return {true, rate_, rate_ == 110 ? 11u : 10u};  // start, 8 data and 1 stop bit; 2 at 110
}

PollRequest SerialPort::poll_request() const {
    if (fd_ < 0) return {};
    return {fd_, POLLIN};
}

// The line held at space for the system's standard time (0.25 to 0.5 s).
bool SerialPort::send_break() {
    if (fd_ < 0) return false;
    flush();
    return tcsendbreak(fd_, 0) == 0;
}

Micros SerialPort::next_change() const {
    if (fd_ < 0 || !status_works_ || watched_at_ < 0) return WAIT_FOREVER;
    Micros now = clock().now();
    if (now - watched_at_ > WATCH_WINDOW_US) return WAIT_FOREVER;
    return now + MODEM_SAMPLE_US;
}

}  // namespace zek
