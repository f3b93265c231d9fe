// The far end of a TCP line in an end-to-end test: a caller who dials the
// program's listening line, or a server that the program dials. It speaks
// telnet of its own (a small client, not the program's library) or raw TCP,
// and hands the call to lrzsz for a file transfer. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

inline int tcp_port_of(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A listening socket on 127.0.0.1 with a free port (or the given one).
inline int tcp_serve(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    port = tcp_port_of(fd);
    return fd;
}

inline int tcp_accept(int server, int ms = 20000) {
    pollfd p{server, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
}

// With `receive_buffer`, the caller's socket takes no more than that before
// it reads: a caller who stops reading soon stops the far end's bytes.
inline int tcp_dial(int port, int receive_buffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One end of a call, read as its user's terminal would show it.
class NetPeer {
  public:
    // `fd` is a socket, or a terminal that leads to one (through socat).
    NetPeer(int fd, bool telnet) : fd_(fd), telnet_(telnet) {
        struct stat st {};
        socket_ = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    }
    ~NetPeer() { hang_up(); }
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    int fd() const { return fd_; }
    bool closed() const { return closed_; }
    // Binary agreed both ways (telnet only).
    bool binary() const { return him_.count(0) && us_.count(0); }
    const std::string& all() const { return got_; }

    void type(const std::string& keys) { send_bytes(telnet_ ? escape(keys) : keys); }
    // Waits for `text` after what earlier expects consumed.
    bool expect(const std::string& text, double seconds = 20) {
        auto end = now() + ms(seconds);
        while (got_.find(text, mark_) == std::string::npos) {
            if (now() >= end || closed_) return false;
            read_for(50);
        }
        mark_ = got_.find(text, mark_) + text.size();
        return true;
    }
    // Reads until the far end closes; false if it has not within `seconds`.
    bool expect_close(double seconds = 20) {
        auto end = now() + ms(seconds);
        while (!closed_ && now() < end) read_for(50);
        return closed_;
    }
    // What arrived and was not consumed, reading for `seconds` first.
    std::string unread(double seconds) {
        auto end = now() + ms(seconds);
        while (now() < end && !closed_) read_for(50);
        return got_.substr(mark_);
    }
    void hang_up() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // Runs an lrzsz program in `cwd` with its input and output joined to the
    // call, as a user does from a terminal program; true when it ends with
    // status 0 within `seconds`. Bytes the program read past its protocol
    // (a prompt that came with the last reply) are gone, as on a terminal.
    bool transfer(const std::vector<std::string>& argv, const std::string& cwd,
                  double seconds = 60) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pair[1], 0);
            dup2(pair[1], 1);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            if (chdir(cwd.c_str()) != 0) _exit(127);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status = relay(pid, pair[0], now() + ms(seconds));
        // What reached the program's input after it ended is the caller's again.
        char buf[4096];
        ssize_t n;
        while ((n = recv(pair[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
            got_.append(buf, static_cast<std::size_t>(n));
        close(pair[0]);
        close(pair[1]);
        return status == 0;
    }

  private:
    using Time = std::chrono::steady_clock::time_point;
    static Time now() { return std::chrono::steady_clock::now(); }
    static std::chrono::milliseconds ms(double seconds) {
        return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    }
    static std::string escape(const std::string& data) {
        std::string out;
        for (char c : data) {
            out += c;
            if (c == '\xff') out += c;
        }
        return out;
    }
    void send_bytes(const std::string& bytes) {
        std::size_t done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            ssize_t n = socket_ ? send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                : write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    bool read_for(int wait_ms) {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        take(reinterpret_cast<unsigned char*>(buf), static_cast<std::size_t>(n), got_);
        return true;
    }

    // Relays between the call and the program on `local` until it ends.
    int relay(pid_t pid, int local, Time end) {
        int status = -1;
        while (now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pollfd p[2] = {{fd_, POLLIN, 0}, {local, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            char buf[4096];
            if (p[0].revents) {
                ssize_t n = read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                std::string data;
                take(reinterpret_cast<unsigned char*>(buf), static_cast<std::size_t>(n), data);
                if (write(local, data.data(), data.size()) < 0) break;
            }
            if (p[1].revents) {
                ssize_t n = read(local, buf, sizeof buf);
                if (n > 0) type(std::string(buf, static_cast<std::size_t>(n)));
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    // Telnet of our own: agree to binary, suppress-go-ahead and the far end's
    // echo; refuse the rest; keep commands out of the data.
    void take(const unsigned char* p, std::size_t n, std::string& data) {
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char b = p[i];
            if (!telnet_) {
                data += static_cast<char>(b);
                continue;
            }
            switch (state_) {
                case DATA:
                    if (b == 255) {
                        state_ = IAC;
                    } else if (after_cr_ && b == 0 && !him_.count(0)) {
                        after_cr_ = false;
                    } else {
                        after_cr_ = b == '\r';
                        data += static_cast<char>(b);
                    }
                    break;
                case IAC:
                    state_ = DATA;
                    if (b == 255) data += '\xff';
                    if (b >= 251 && b <= 254) verb_ = b, state_ = OPTION;
                    if (b == 250) state_ = SB;
                    break;
                case OPTION:
                    answer(verb_, b);
                    state_ = DATA;
                    break;
                case SB:
                    if (b == 255) state_ = SB_IAC;
                    break;
                case SB_IAC:
                    state_ = b == 240 ? DATA : SB;
                    break;
            }
        }
    }
    void answer(unsigned char verb, unsigned char option) {
        const bool wanted = option == 0 || option == 3 || option == 1;
        if (verb == 251 && !him_.count(option)) {  // WILL
            if (wanted) him_.insert(option);
            send_bytes(std::string{'\xff', wanted ? '\xfd' : '\xfe', static_cast<char>(option)});
        } else if (verb == 253 && !us_.count(option)) {  // DO
            bool ok = option == 0 || option == 3;
            if (ok) us_.insert(option);
            send_bytes(std::string{'\xff', ok ? '\xfb' : '\xfc', static_cast<char>(option)});
        } else if (verb == 252) {
            him_.erase(option);
        } else if (verb == 254) {
            us_.erase(option);
        }
    }

    int fd_;
    bool telnet_;
    bool socket_ = false;  // fd_ is a socket rather than a terminal
    bool closed_ = false;
    std::string got_;
    std::size_t mark_ = 0;
    enum { DATA, IAC, OPTION, SB, SB_IAC } state_ = DATA;
    unsigned char verb_ = 0;
    bool after_cr_ = false;
    std::set<unsigned char> him_, us_;  // options on at the far end, and at ours
};

// Bytes that a transfer must carry unchanged: every value, telnet's IAC and
// the line ends among them, in whole 128-byte blocks.
inline std::string transfer_pattern(std::size_t blocks) {
    std::string s;
    for (std::size_t i = 0; i < blocks * 128; ++i) s += static_cast<char>((i * 7 + i / 256) & 0xff);
    for (std::size_t i = 0; i + 4 < s.size(); i += 97)
        s.replace(i, 4, std::string("\r\0\xff\r", 4));
    s.back() = 'x';
    return s;
}

// A start-up script that answers a call and hands the shell to the caller.
// The ring confirmation is shortened; transfers then run at the usual pace.
inline const std::string ANSWER_SCRIPT = "set pause 10\nlisten\nset pause 1150\nremote\n";

// Waits for the program on a listening line to announce its port and start
// listening; the port, or -1.
inline int start_host(Zek& z) {
    if (!z.expect("Line: listening on 127.0.0.1:")) return -1;
    std::size_t at = z.screen().find("Line: listening on 127.0.0.1:") + 29;
    int port = std::stoi(z.screen().substr(at));
    if (!z.expect("Waiting for call -      0")) return -1;
    return port;
}

// CPU time the process has used, in clock ticks.
inline long cpu_ticks(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buf[1024];
    std::size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char* p = strrchr(buf, ')');
    long utime = 0, stime = 0;
    if (!p ||
        sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

}  // namespace e2e
