// A socket is carried as any TCP call is (tcp_line_call.h); a pipe pair by
// a small line of its own with the same bounds: reads never wait, a far end
// that takes nothing for STALL_LIMIT_S is taken as gone.
#include "platform/serve_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/line_wait.h"
#include "platform/tcp_line_address.h"
#include "platform/tcp_line_call.h"
#include "platform/telnet.h"

namespace zek {
namespace {

// The call on a socket (TCP, or a local socket).
class ServeSocketLine : public TcpCallLine {
  public:
    void begin(int fd, bool telnet) {
        peer_ = peer_name(fd);
        network_ = peer_from_network(fd);
        call_.begin(fd, telnet ? CallProtocol::telnet : CallProtocol::raw, TELNET_ANSWERER);
    }
    bool is_open() const override { return true; }
    std::size_t read(unsigned char* buf, std::size_t max) override { return call_.read(buf, max); }
    void flush() override { call_.flush(); }
    void deliver(Micros deadline) override { call_.deliver(deadline); }
    unsigned modem_status() override {
        return LINE_CTS | LINE_DSR | (call_.far_end_there() ? LINE_DCD : 0u);
    }
    void set_dtr(bool on) override {
        if (!on) call_.hang_up(true);
    }
    bool open_to_network() const override { return network_; }
    std::string peer_address() const override { return peer_; }
    PollRequest poll_request() const override {
        if (!call_.up()) return {};
        return {call_.fd(), POLLIN};
    }

  private:
    std::string peer_;      // where the call comes from, "" for a local socket
    bool network_ = false;  // the far end is not on this machine's loopback
};

// The call on a pipe pair: bytes in on one descriptor, out on the other.
class ServePipeLine : public LineDevice {
  public:
    static constexpr int STALL_LIMIT_S = 30;

    ServePipeLine(int in, int out, bool telnet) : in_(in), out_(out) {
        fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
        fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
        if (telnet) {
            telnet_ = std::make_unique<TelnetCodec>(TELNET_ANSWERER);
            telnet_->start(wire_);
        }
    }
    ~ServePipeLine() override { hang_up(); }
    bool is_open() const override { return true; }
    std::size_t read(unsigned char* buf, std::size_t max) override;
    void write(const unsigned char* data, std::size_t size) override {
        if (in_ < 0) return;
        if (telnet_)
            telnet_->send(data, size, wire_);
        else
            wire_.append(reinterpret_cast<const char*>(data), size);
    }
    void flush() override { send_wire(line_deadline(Micros(STALL_LIMIT_S) * 1000000)); }
    void deliver(Micros deadline) override { send_wire(deadline); }
    unsigned modem_status() override {
        return LINE_CTS | LINE_DSR | (far_end_there() ? LINE_DCD : 0u);
    }
    void set_dtr(bool on) override {
        if (on || in_ < 0) return;
        deliver(line_deadline(LAST_WORDS_US));
        hang_up();
    }
    void set_rts(bool) override {}
    bool set_speed(unsigned) override { return true; }
    bool far_end_wants_echo() override { return !telnet_ || telnet_->we_echo(); }
    void offer_echo(bool on) override {
        if (in_ < 0 || !telnet_) return;
        telnet_->offer_echo(on, wire_);
    }
    PollRequest poll_request() const override {
        if (in_ < 0) return {};
        return {in_, POLLIN};
    }

  private:
    bool far_end_there();
    void send_wire(Micros deadline);
    // The far end sends no more; it may still read: what is held goes out
    // first, within the last words' bound.
    void end_of_input() {
        send_wire(line_deadline(LAST_WORDS_US));
        hang_up();
    }
    void hang_up() {
        if (in_ < 0) return;
        ::close(in_);
        ::close(out_);
        in_ = out_ = -1;
        wire_.clear();
        telnet_.reset();
    }
    int in_;                               // what the far end sends, or -1 once hung up
    int out_;                              // what it reads
    std::unique_ptr<TelnetCodec> telnet_;  // the protocol, or none on a raw call
    std::string wire_;                     // bytes not yet taken by `out_`
};

std::size_t ServePipeLine::read(unsigned char* buf, std::size_t max) {
    if (in_ < 0 || max == 0) return 0;
    unsigned char raw[16384];
    std::size_t room = max < sizeof raw ? max : sizeof raw;
    ssize_t n = ::read(in_, raw, room);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (n <= 0) {
        end_of_input();  // the far end closed: the call is over
        return 0;
    }
    std::size_t size = static_cast<std::size_t>(n);
    if (!telnet_) {
        std::memcpy(buf, raw, size);
        return size;
    }
    std::size_t got = telnet_->receive(raw, size, buf, max, wire_);
    if (telnet_->broken()) hang_up();
    return got;
}

// A far end that closed its side is gone once what it sent has been read.
bool ServePipeLine::far_end_there() {
    if (in_ < 0) return false;
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return true;
    if (p.revents & POLLIN) return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) end_of_input();
    return in_ >= 0;
}

void ServePipeLine::send_wire(Micros deadline) {
    line_check_termination();
    while (in_ >= 0 && !wire_.empty()) {
        ssize_t n = ::write(out_, wire_.data(), wire_.size());
        if (n > 0) {
            wire_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            hang_up();
            return;
        }
        if (line_wait_writable(out_, deadline) != LineReady::writable) {
            hang_up();
            return;
        }
    }
}

struct ServeState {
    std::unique_ptr<LineDevice> device;  // the line of the call
};
ServeState serve_state;

// A copy of `fd` above the standard three, closed on exec; -1 on failure.
int keep(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

bool same_file(const struct stat& a, int fd) {
    struct stat b {};
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Descriptor 0 reads /dev/null and 1 writes where 2 does; a standard error
// that is the connection itself (inetd hands it over as 0, 1 and 2) is
// /dev/null as well, so that the screen's lines never reach the caller.
bool free_standard_streams(const struct stat& connection) {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    bool done = dup2(null, STDIN_FILENO) == STDIN_FILENO;
    if (done && same_file(connection, STDERR_FILENO))
        done = dup2(null, STDERR_FILENO) == STDERR_FILENO;
    done = done && dup2(STDERR_FILENO, STDOUT_FILENO) == STDOUT_FILENO;
    ::close(null);
    return done;
}

}  // namespace

bool open_serve_line(bool telnet, std::string& report) {
    struct stat in {};
    if (fstat(STDIN_FILENO, &in) != 0) {
        report = "Cannot serve: standard input is not open\n";
        return false;
    }
    const char* protocol = telnet ? "telnet" : "raw";
    if (S_ISSOCK(in.st_mode)) {
        int fd = keep(STDIN_FILENO);
        if (fd < 0 || !free_standard_streams(in)) {
            report = std::string("Cannot serve: ") + std::strerror(errno) + "\n";
            return false;
        }
        auto line = std::make_unique<ServeSocketLine>();
        line->begin(fd, telnet);
        std::string peer = line->peer_address();
        report = "Line: the call on standard input" + (peer.empty() ? "" : " from " + peer) + " (" +
                 protocol + ")\n";
        serve_state.device = std::move(line);
    } else {
        int in_fd = keep(STDIN_FILENO), out_fd = keep(STDOUT_FILENO);
        if (in_fd < 0 || out_fd < 0 || !free_standard_streams(in)) {
            report = std::string("Cannot serve: ") + std::strerror(errno) + "\n";
            return false;
        }
        serve_state.device = std::make_unique<ServePipeLine>(in_fd, out_fd, telnet);
        report = std::string("Line: the call on standard input and output (") + protocol + ")\n";
    }
    install_line(serve_state.device.get());
    return true;
}

}  // namespace zek
