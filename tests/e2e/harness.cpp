/*
 * Runs the program in a child process on a pseudo-terminal, gathers what it prints into one
 * growing text, and lets a test type keys and wait for words in that text. Output is read only
 * while a call such as expect, type_slowly or wait_exit is pumping; between calls it stays in the
 * terminal. Each successful expect moves a mark past its match, so expectations have to follow the
 * order of the output. The child gets the path of its line's link in ZEK_COM1, and open_line opens
 * that same path as the far end. The remaining functions read a process's counters from /proc or
 * start the program under special conditions.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// No program a test starts keeps a history file, however it is started, unless
// the test asks for one (ZEK_HISTORY "" in its environment, in a directory of
// its own).
[[maybe_unused]] const bool history_off = setenv("ZEK_HISTORY", "off", 1) == 0;

}  // namespace

TempDir::TempDir() {
    char pattern[] = "/tmp/zek-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and is copied
    // to path_ only afterwards.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // would end the test run if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const {
    // A file that does not exist reads as an empty string, the same as an empty one.
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Zek::Zek(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
         const std::string& cwd) {
    link_ = dir_.file("line");
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        setenv("ZEK_COM1", ("pty:" + link_).c_str(), 1);
        // No start-up file of the machine's user reaches a test.
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        // The history file goes to the test's own directory, never the user's.
        setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
        // Nor a callers file of the machine's user, nor a login record in its log.
        unsetenv("ZEK_CALLERS");
        setenv("ZEK_AUTH_LOG", dir_.file("auth.log").c_str(), 1);
        // Runs after the defaults above, so a test's own value for one of them wins.
        for (const auto& [k, v] : env) {
            if (v.empty())
                unsetenv(k.c_str());
            else
                setenv(k.c_str(), v.c_str(), 1);
        }
        // _exit leaves the child without running the exit handlers or flushing the stdio buffers
        // it copied from the test process. Status 126 means the directory could not be entered,
        // 127 that the program could not be started.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ZEK_BINARY));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEK_BINARY, argv.data());
        _exit(127);
    }
    // Without this a write to a full terminal would block inside write_all, which relies on write
    // returning so that it can poll and retry.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Zek::~Zek() {
    // running() also collects a child that has already ended, so the signal goes only to a pid
    // that is still this child's. The waitpid then keeps a killed child from staying behind as a
    // zombie.
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (master_ >= 0) close(master_);
}

void Zek::set_window_size(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

void Zek::type(const std::string& keys) {
    write_all(master_, keys);
}

void Zek::type_slowly(const std::string& keys, double gap) {
    for (char k : keys) {
        write_all(master_, std::string(1, k));
        // pump returns as soon as some output arrives, so the sleep after it is what guarantees at
        // least the full gap between two keys.
        pump(gap);
        usleep(static_cast<useconds_t>(gap * 1e6));
    }
}

void Zek::pump(double seconds) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return;
    char buf[65536];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0)
        screen_.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EIO)  // the program has ended: poll answers at once from now on
        usleep(static_cast<useconds_t>(seconds * 1e6));
}

bool Zek::expect(const std::string& text, double seconds) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Searches everything since the mark, not just the newest piece, so a text split over two
        // reads is still found. With the mark at 0 and "\r\nC>>" on the screen, "C>>" is found at
        // 2 and the mark moves to 5.
        std::size_t at = screen_.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        double left = seconds - seconds_since(start);
        if (left <= 0) return false;
        pump(left < 0.2 ? left : 0.2);
    }
}

bool Zek::running() {
    if (pid_ <= 0) return false;
    // -1 stands for "not collected yet". Once waitpid has returned the child its pid may be
    // reused, so the stored status answers from then on.
    if (status_ != -1) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

int Zek::wait_exit(double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (running()) {
        if (seconds_since(start) > seconds) return -1;
        // Keeps emptying the terminal while waiting: a program blocked on writing to a full one
        // could not reach its end.
        pump(0.05);
    }
    pump(0);
    // Death by a signal is reported as shells do it: SIGKILL, number 9, gives 137.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

termios Zek::terminal() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

int Zek::open_line() {
    return open_raw(link_);
}

int open_raw(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
            return fd;
        }
        usleep(50000);
    }
    return -1;
}

bool read_until(int fd, std::string& got, const std::string& text, double seconds) {
    auto start = std::chrono::steady_clock::now();
    // Looks at what the caller passed in before reading, so text left in `got` by an earlier call
    // can satisfy this one at once.
    while (got.find(text) == std::string::npos) {
        double left = seconds - seconds_since(start);
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // The added millisecond keeps the last fraction from rounding down to a zero timeout,
        // which would spin.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        // At end of file or on a lasting error poll may answer at once, so a short sleep paces the
        // retries until the time is up.
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            usleep(10000);
    }
    return true;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes; the next round continues from `done`.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

std::string all_bytes(std::size_t size) {
    std::string data;
    for (std::size_t i = 0; data.size() < size; ++i) {
        // 7 and 256 share no factor, so 256 steps in a row give each byte value once, starting 0,
        // 7, 14. Step 184 gives 1288, which is 8 modulo 256, the backspace, and is left out; a
        // full round therefore adds 255 bytes.
        char c = static_cast<char>(i * 7 % 256);
        if (c != '\b') data += c;
    }
    return data;
}

std::unique_ptr<Zek> start_on_small_disk(rlim_t bytes, const std::string& cwd) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, since a process may raise that again up to its hard limit.
    // The child inherits the small value when the constructor forks, before the old one is
    // restored.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    auto z = std::make_unique<Zek>(std::vector<std::string>{}, std::map<std::string, std::string>{},
                                   cwd);
    setrlimit(RLIMIT_FSIZE, &saved);
    return z;
}

void Zek::bye() {
    type("bye\r");
    EXPECT_EQ(wait_exit(), 0);
}

void Zek::leave_term() {
    type(STOP_TWICE);
    ASSERT_TRUE(expect("\r\nC>>"));
}

void Zek::release_caller() {
    type("r");
    ASSERT_TRUE(expect("\r\nC>>"));
}

void Zek::close_capture_saving() {
    type("cap close\r");
    ASSERT_TRUE(expect("Save Capture buffer first Y/N ? ")) << ::testing::PrintToString(unread());
    type("y");
    ASSERT_TRUE(expect("C>>"));
}

void Zek::expect_still_here() {
    type("echo still here\r");
    ASSERT_TRUE(expect("still here\r\n"));
}

void Zek::start_term() {
    type("term\r");
    ASSERT_TRUE(expect(TERM_BANNER));
}

int Zek::far_end_after(const std::string& keys, const std::string& shown) {
    int far = -1;
    // A fatal assertion returns from the function it stands in, which must return void, so the
    // steps sit in a lambda and the clean-up below still runs after a failure.
    [&] {
        ASSERT_TRUE(expect("\r\nC>>"));
        far = open_line();
        ASSERT_GE(far, 0);
        type(keys);
        ASSERT_TRUE(expect(shown));
    }();
    if (::testing::Test::HasFatalFailure() && far >= 0) {
        close(far);
        far = -1;
    }
    return far;
}

double cpu_seconds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // The command name in parentheses may itself hold spaces or a ')', so fields are counted from
    // the last one. Two characters on is the state; eleven fields are skipped to reach user and
    // system time, both in clock ticks.
    const char* p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                          &stime) != 2)
        return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A process that ended before the first reading gives 0, which looks idle; expect_idle therefore
// depends on its separate running() check.
double cpu_used(pid_t pid, double settle, double window) {
    usleep(static_cast<useconds_t>(settle * 1e6));
    double before = cpu_seconds(pid);
    usleep(static_cast<useconds_t>(window * 1e6));
    return cpu_seconds(pid) - before;
}

long wake_ups(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long count = -1;
    // sscanf matches from the start of the line, so the nonvoluntary_ctxt_switches line is not
    // taken for this one.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1) break;
    std::fclose(f);
    return count;
}

void expect_idle(Zek& z) {
    EXPECT_LT(cpu_used(z.pid(), 0.2, 1.0), 0.2);  // a loop that spun would use the whole second
    EXPECT_TRUE(z.running());
}

Job run_piped(const std::string& commands, const std::string& com1, const TempDir& dir) {
    dir.write("commands", commands);
    // The shell's status is that of `timeout`, which passes on the program's own exit status, or
    // gives 124 when the 60 seconds run out. The single quotes mean neither the path nor com1 may
    // contain one.
    std::string cmd = "cd '" + dir.path() + "' && ZEK_COM1='" + com1 + "' timeout 60 " +
                      ZEK_BINARY + " < commands 2>&1";
    Job job;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return job;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) job.output.append(buf, n);
    int raw = pclose(p);
    job.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return job;
}

}  // namespace e2e
