// The floor of a line for stop-and-wait transfers: BLOCKS round trips of a
// 132-byte block and a one-byte answer between two processes that do nothing
// else. No XMODEM transfer on that line can be faster. Prints the seconds.
//
//   bench_line_floor path A B BLOCKS   two device paths (the ends of a socat line)
//   bench_line_floor pty BLOCKS        a pseudo-terminal pair of its own
//   bench_line_floor tcp BLOCKS        a TCP connection on 127.0.0.1 (port from the kernel)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t BLOCK = 132;
constexpr unsigned char ACK = 0x06;

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;  // a socket
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

void read_exactly(int fd, unsigned char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n <= 0) fail("read");
        got += static_cast<std::size_t>(n);
    }
}

void answer(int fd, long blocks) {
    unsigned char buf[BLOCK];
    for (long i = 0; i < blocks; ++i) {
        read_exactly(fd, buf, BLOCK);
        if (write(fd, &ACK, 1) != 1) fail("write");
    }
}

double ask(int fd, long blocks) {
    unsigned char block[BLOCK] = {0x01};
    unsigned char reply;
    double start = now();
    for (long i = 0; i < blocks; ++i) {
        if (write(fd, block, BLOCK) != static_cast<ssize_t>(BLOCK)) fail("write");
        read_exactly(fd, &reply, 1);
    }
    return now() - start;
}

// The answering end in a child, the asking end here.
double run(int ask_fd, int answer_fd, long blocks) {
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        close(ask_fd);
        answer(answer_fd, blocks);
        _exit(0);
    }
    close(answer_fd);
    usleep(100000);  // the child is reading
    double seconds = ask(ask_fd, blocks);
    waitpid(pid, nullptr, 0);
    return seconds;
}

double over_paths(const char* a, const char* b, long blocks) {
    int fa = open(a, O_RDWR | O_NOCTTY);
    int fb = open(b, O_RDWR | O_NOCTTY);
    if (fa < 0 || fb < 0) fail("open");
    make_raw(fa);
    make_raw(fb);
    return run(fa, fb, blocks);
}

double over_pty(long blocks) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("posix_openpt");
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) fail("open");
    make_raw(master);
    make_raw(slave);
    return run(master, slave, blocks);
}

double over_tcp(long blocks) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(server, 1) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        fail("listen");
    int caller = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(caller, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) fail("connect");
    int callee = accept(server, nullptr, nullptr);
    if (callee < 0) fail("accept");
    int on = 1;
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(callee, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    close(server);
    return run(caller, callee, blocks);
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind = argc > 1 ? argv[1] : "";
    double seconds;
    if (kind == "path" && argc == 5)
        seconds = over_paths(argv[2], argv[3], std::atol(argv[4]));
    else if (kind == "pty" && argc == 3)
        seconds = over_pty(std::atol(argv[2]));
    else if (kind == "tcp" && argc == 3)
        seconds = over_tcp(std::atol(argv[2]));
    else {
        std::fprintf(stderr, "usage: %s path A B BLOCKS | pty BLOCKS | tcp BLOCKS\n", argv[0]);
        return 2;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
