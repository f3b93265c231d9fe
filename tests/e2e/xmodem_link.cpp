#include "xmodem_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "harness.h"

namespace e2e {

namespace {

// Writes all of the bytes; false when the other side is gone.
bool forward(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

Relay::Relay(int a, int b) : a_(a), b_(b) {
    signal(SIGPIPE, SIG_IGN);  // a peer that ends must not end the test
    if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { run(); });
}

Relay::~Relay() {
    stop();
    close(wake_[0]);
    close(wake_[1]);
}

void Relay::stop() {
    if (!thread_.joinable()) return;
    char c = 0;
    if (write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
}

void Relay::run() {
    char buf[65536];
    for (;;) {
        pollfd p[3] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0) continue;
        if (p[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int from = i == 0 ? a_ : b_, to = i == 0 ? b_ : a_;
            ssize_t n = read(from, buf, sizeof buf);
            if (n > 0) {
                if (!forward(to, buf, static_cast<std::size_t>(n)) && to == b_) return;
            } else if (n == 0 && i == 1) {
                return;  // the program closed its end
            } else if (n <= 0 && (p[i].revents & POLLHUP)) {
                usleep(10000);  // a pseudo-terminal without its other end
            }
        }
    }
}

LinePeer::LinePeer(int line, const std::vector<std::string>& argv, const std::string& cwd) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair failed");
    err_path_ = cwd + "/.peer-errors";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        close(sv[0]);
        close(sv[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(sv[1]);
    sock_ = sv[0];
    relay_ = new Relay(line, sock_);
}

LinePeer::~LinePeer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    delete relay_;
    close(sock_);
}

int LinePeer::wait(double seconds) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        usleep(20000);
    }
}

std::string LinePeer::errors() const {
    std::ifstream in(err_path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string binary_content(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i < 256 && size >= 256 ? i : rng() & 0xFF);
    std::shuffle(s.begin(), s.end(), rng);
    return s;
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    utime(path.c_str(), &times);
}

std::int64_t mtime_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

bool lrzsz_installed() {
    return system(
               "command -v sx >/dev/null && command -v rx >/dev/null && "
               "command -v sb >/dev/null && command -v rb >/dev/null") == 0;
}

bool start_transfers(Zek& z) {
    if (!z.expect("C>>")) return false;
    z.type("set pause 460\r");
    return z.expect("C>>");
}

std::string padded(const std::string& content, char pad) {
    std::string p = content;
    p.resize((content.size() + 127) / 128 * 128, pad);
    return p;
}

}  // namespace e2e
