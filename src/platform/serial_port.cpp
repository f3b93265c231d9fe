// A real serial port. The port is put in raw mode with the framing and flow
// control asked for (8N1 without flow control unless the line's name says
// otherwise), local mode (no open or read waits for carrier); its own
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
#include <cstdlib>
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
// How often a device that is gone is looked for where no watch can tell of
// its return, or that is back but cannot be had yet (another program holds
// it, its permissions not yet set).
constexpr Micros LOOK_AGAIN_US = 1000000;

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

// The errors of a device that has gone away: a hang-up, an unplugged adapter.
bool is_gone(int err) {
    return err == EIO || err == ENXIO || err == ENODEV || err == ENOENT;
}

constexpr tcflag_t DATA_SIZES[] = {CS5, CS6, CS7, CS8};  // 5 to 8 data bits

// The framing's bits in the settings: data size, parity, stop bits, flow.
void put_framing(termios& t, const Framing& f, bool two_stop_bits_at_110) {
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag |= DATA_SIZES[f.data_bits - 5];
    switch (f.parity) {
        case Parity::none:
            break;
        case Parity::even:
            t.c_cflag |= PARENB;
            break;
        case Parity::odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case Parity::mark:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (f.stop_bits == 2 || two_stop_bits_at_110) t.c_cflag |= CSTOPB;
    if (f.flow == Flow::rtscts) t.c_cflag |= CRTSCTS;
    if (f.flow == Flow::xonxoff) t.c_iflag |= IXON | IXOFF;
}

// The raw format with the framing at `speed` (B0: the speed the settings
// already hold); one stop bit becomes two at 110 baud.
void set_format(termios& t, speed_t speed, const Framing& f) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: an empty port reads EAGAIN, a hung-up one 0
    t.c_cc[VTIME] = 0;
    if (speed != B0) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    put_framing(t, f, cfgetospeed(&t) == B110);
}

// Whether the settings read back hold the framing as put_framing puts it.
bool holds_framing(const termios& t, const Framing& f) {
    termios want = t;
    put_framing(want, f, cfgetospeed(&t) == B110);
    const tcflag_t cbits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    const tcflag_t ibits = IXON | IXOFF;
    return (t.c_cflag & cbits) == (want.c_cflag & cbits) &&
           (t.c_iflag & ibits) == (want.c_iflag & ibits);
}

// Unix 98 pseudo-terminal slaves have these device majors (Linux).
bool is_pseudo_terminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return m >= PTY_SLAVE_MAJOR_FIRST && m <= PTY_SLAVE_MAJOR_LAST;
}

// The device a symbolic link names, as a full path; "" for no link.
std::string link_target(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string target = real;
    std::free(real);
    return target;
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

void apply_open_choices(LineDevice& line, const ModemChoices& choices) {
    if (choices.dtr_low_at_open) line.set_dtr(false);
    if (choices.rts_low_at_open) line.set_rts(false);
}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string& path, unsigned speed, const LineChoices& choices,
                      std::string& error, std::string& notes) {
    path_ = path;
    modem_ = choices.modem;
    framing_ = choices.framing;
    speed_t host = B0;
    if (speed != 0 && !host_speed(speed, host)) {
        error = "the host has no speed " + std::to_string(speed);
        return false;
    }
    rate_ = speed;
    if (!open_device(error, notes)) return false;
    target_ = link_target(path_);
    apply_open_choices(*this, modem_);
    return true;
}

// The device opened, locked and set: the speed in force (rate_, 0 for the
// port's own), the framing in force, and DTR and RTS as the program last set
// them; the first open and every return of the device come here.
bool SerialPort::open_device(std::string& error, std::string& notes) {
    open_errno_ = 0;
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        open_errno_ = errno;
        error = errno == EBUSY ? exclusive_use_error(path_) : std::strerror(errno);
        return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        error = errno == ENOTTY ? "not a serial port" : std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!lock_port(fd_, path_, error)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    saved_ = t;
    pseudo_ = is_pseudo_terminal(fd_);
    speed_t host = B0;
    bool named = rate_ == 0 || host_speed(rate_, host);
    set_format(t, host, framing_);
    termios made{};
    bool set = set_attributes(t);
    int set_errno = errno;
    bool held = set && tcgetattr(fd_, &made) == 0 && (pseudo_ || holds_framing(made, framing_));
    if (!held || (!named && !set_arbitrary_speed(fd_, rate_))) {
        if (!set)
            error = std::strerror(set_errno);
        else if (!held)
            error = "the port cannot take " + framing_name(framing_) +
                    (framing_.flow == Flow::none
                         ? ""
                         : std::string(" with ") + FLOW_WORDS[static_cast<int>(framing_.flow)]);
        else
            error = "the port cannot take the speed " + std::to_string(rate_);
        tcsetattr(fd_, TCSANOW, &saved_);
        unlock_port(fd_);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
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
    if (dtr_known_) switch_line(TIOCM_DTR, dtr_on_);
    if (rts_known_) switch_line(TIOCM_RTS, rts_on_);
    return true;
}

// A program that ends with DTR on (bye), or whose line's name says keepdtr,
// leaves the lines as they are: the hang-up on close that the port's
// settings may ask for is left out then.
void SerialPort::close() {
    away_ = false;
    watch_.stop();
    close_device();
}

void SerialPort::close_device() {
    if (fd_ < 0) return;
    termios restore = saved_;
    int bits = 0;
    if (modem_.keep_at_exit || (ioctl(fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_DTR)))
        restore.c_cflag &= ~HUPCL;
    // Output still queued after the last words would hold the close.
    if (output_queued() > 0) tcflush(fd_, TCOFLUSH);
    tcsetattr(fd_, TCSANOW, &restore);
    unlock_port(fd_);
    ::close(fd_);
    fd_ = -1;
    out_.clear();
}

// The port went away (an adapter unplugged, a board's USB reset). With
// reconnecting on, the device is waited for quietly: whoever watches the
// line (terminal mode, a transfer) tells the user. Otherwise it is said
// once, and from then on the line sends nothing, receives nothing and reads
// every modem line off.
void SerialPort::lost(int err) {
    if (fd_ < 0) return;
    if (reconnect_) {
        ::close(fd_);  // the device is gone: nothing of its settings to put back
        fd_ = -1;
        out_.clear();
        away_ = true;
        look_again_ = false;
        refusal_.clear();
        watch_.watch(path_, target_);
        present();  // it may be back already
        return;
    }
    ::close(fd_);
    fd_ = -1;
    out_.clear();
    line_tell("\nLine: " + path_ + " is gone (" + std::strerror(err) + "); the line is off\n");
}

// Switched off while the device is away, the wait ends as the old rule says.
void SerialPort::set_reconnect(bool on) {
    reconnect_ = on;
    if (on || !away_) return;
    away_ = false;
    watch_.stop();
    line_tell("\nLine: " + path_ + " is gone (" + std::strerror(EIO) + "); the line is off\n");
}

// While the device is away: looks whether it is back (a watch told of a
// change, or the time to look again has come) and opens it as it was.
// True when the port is open.
bool SerialPort::present() {
    if (!away_) return fd_ >= 0;
    bool changed = watch_.take_events();
    Micros now = clock().now();
    bool due = (look_again_ || !watch_.complete()) && now - looked_at_ >= LOOK_AGAIN_US;
    if (!changed && !due && looked_at_ != 0) return false;
    looked_at_ = now;
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
        look_again_ = false;
        return false;
    }
    std::string error, notes;
    if (!open_device(error, notes)) {
        // There but not to be had: held by another program, or its
        // permissions not yet set. Said once for each reason.
        look_again_ = true;
        if (error != refusal_ && !is_gone(open_errno_))
            line_tell("\n*** The device is back but cannot be opened: " + error +
                      "; still waiting ***\n");
        refusal_ = error;
        return false;
    }
    away_ = false;
    look_again_ = false;
    looked_at_ = 0;
    watch_.stop();
    std::string target = link_target(path_);
    if (!target.empty()) target_ = target;
    return true;
}

bool SerialPort::unsupported(int err, bool& reported, const char* what) {
    if (!is_unsupported(err)) return false;
    if (!reported) line_tell("\nLine: " + path_ + " " + what + " (" + std::strerror(err) + ")\n");
    reported = true;
    return true;
}

std::size_t SerialPort::read(unsigned char* buf, std::size_t max) {
    if (!present()) return 0;
    ssize_t n = ::read(fd_, buf, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0)
        lost(EIO);  // a hung-up port reads as ended
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        lost(errno);
    return 0;
}

void SerialPort::write(const unsigned char* data, std::size_t size) {
    if (!present()) return;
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
    if (!present() || !status_works_) return 0;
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

// What was sent goes out before a hang-up. While the device is away the
// choice is kept for its return.
void SerialPort::set_dtr(bool on) {
    dtr_known_ = true;
    dtr_on_ = on;
    if (!present()) return;
    if (!on) deliver(line_deadline(LAST_WORDS_US));
    switch_line(TIOCM_DTR, on);
}
void SerialPort::set_rts(bool on) {
    rts_known_ = true;
    rts_on_ = on;
    if (present()) switch_line(TIOCM_RTS, on);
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
// with the port's settings as they were. While the device is away the rate
// is kept for its return.
bool SerialPort::apply_speed(unsigned rate) {
    if (!present()) {
        if (!away_) return false;
        rate_ = rate;
        return true;
    }
    flush();
    termios before{};
    if (tcgetattr(fd_, &before) != 0) return false;
    speed_t speed = B0;
    bool named = host_speed(rate, speed);
    termios t = before;
    set_format(t, speed, framing_);
    if (!named) put_framing(t, framing_, false);  // by number: one stop bit stays one
    bool ok = set_attributes(t) && (named || set_arbitrary_speed(fd_, rate));
    unsigned made = ok ? port_speed(fd_) : 0;
    if (ok && made != 0 && (made > rate ? made - rate : rate - made) <= rate / 100) {
        rate_ = made;
        return true;
    }
    tcsetattr(fd_, TCSANOW, &before);
    return false;
}

// A pseudo-terminal that is given a data size or parity it does not keep may
// answer EINVAL having set the rest: that is its way of keeping what it can.
bool SerialPort::set_attributes(const termios& t) {
    return tcsetattr(fd_, TCSANOW, &t) == 0 || (pseudo_ && errno == EINVAL);
}

bool SerialPort::set_framing(const Framing& f, std::string& why) {
    (void)why;
    if (!present()) {
        if (!away_) return false;
        framing_ = f;
        return true;
    }
    return apply_framing(f);
}

// The driver may not make every framing (mark and space parity, 5 data bits,
// hardware flow on an adapter without the lines): what it made is read back,
// and a framing it did not make is refused with the port as it was. A
// pseudo-terminal has no wire: it keeps what it can of the settings (Linux
// holds every pty at 8 bits without parity) and the framing is kept as given.
bool SerialPort::apply_framing(const Framing& f) {
    flush();
    termios before{};
    if (tcgetattr(fd_, &before) != 0) return false;
    termios t = before;
    put_framing(t, f, cfgetospeed(&before) == B110);
    termios made{};
    if (set_attributes(t) && tcgetattr(fd_, &made) == 0 && (pseudo_ || holds_framing(made, f))) {
        framing_ = f;
        return true;
    }
    tcsetattr(fd_, TCSANOW, &before);
    return false;
}

WirePace SerialPort::wire_pace() const {
    if (pseudo_) return {};
    unsigned bits = framing_bits_per_char(framing_);
    if (rate_ == 110 && framing_.stop_bits == 1) ++bits;  // two stop bits at 110
    return {true, rate_, bits};
}

// While the device is away the wait sleeps on the watch of its directory.
PollRequest SerialPort::poll_request() const {
    if (away_) return {watch_.fd(), POLLIN};
    if (fd_ < 0) return {};
    return {fd_, POLLIN};
}

// The line held at space for the system's standard time (0.25 to 0.5 s).
bool SerialPort::send_break() {
    if (!present()) return false;
    flush();
    return tcsendbreak(fd_, 0) == 0;
}

Micros SerialPort::next_change() const {
    Micros now = clock().now();
    if (away_) {
        if (!look_again_ && watch_.complete()) return WAIT_FOREVER;
        return looked_at_ + LOOK_AGAIN_US > now ? looked_at_ + LOOK_AGAIN_US : now;
    }
    if (fd_ < 0 || !status_works_ || watched_at_ < 0) return WAIT_FOREVER;
    if (now - watched_at_ > WATCH_WINDOW_US) return WAIT_FOREVER;
    return now + MODEM_SAMPLE_US;
}

}  // namespace zek
