// The user's terminal is raw while the program runs and is left as it was
// found, whichever way the program ends: bye, quit, the end of its input, the
// host's Q key, SIGTERM, SIGHUP, a start that went wrong, a fatal error. The terminal is set up by
// the test with settings no program would choose by chance, so "restored" means every flag and
// control character, not only the few that raw mode changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::seconds_since;
using Clock = std::chrono::steady_clock;

// Settings of a cooked terminal with a few choices of its own.
termios unusual_settings(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    t.c_iflag |= IXANY | IMAXBEL | ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    t.c_cc[VERASE] = 0x08;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VINTR] = 0x19;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    return t;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// zek on a terminal of the test's making: its standard output and error are
// the terminal, and so is its input unless `piped`, when the test writes it.
class Program {
  public:
    explicit Program(const std::vector<std::string>& args = {}, bool piped = false,
                     const std::map<std::string, std::string>& env = {}) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        before_ = unusual_settings(slave_);
        tcsetattr(slave_, TCSANOW, &before_);
        tcgetattr(slave_, &before_);
        int in[2] = {-1, -1};
        if (piped && pipe(in) != 0) return;
        link_ = dir_.file("line");
        pid_ = fork();
        if (pid_ == 0) start_child(args, env, in[0]);
        if (in[0] >= 0) close(in[0]);
        input_ = in[1];
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Program() {
        if (pid_ > 0 && status_ == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, input_}) {
            if (fd >= 0) close(fd);
        }
    }

    // Keys typed at the terminal, or written to the piped input.
    void type(const std::string& keys) { e2e::write_all(input_ >= 0 ? input_ : master_, keys); }
    void end_input() {
        close(input_);
        input_ = -1;
    }
    bool expect(const std::string& text, double seconds = 20) {
        auto start = Clock::now();
        while (screen_.find(text, mark_) == std::string::npos) {
            if (seconds_since(start) > seconds) return false;
            pump(0.1);
        }
        mark_ = screen_.find(text, mark_) + text.size();
        return true;
    }
    // The exit status (128 + a signal that ended it), or -1 on timeout.
    int wait_exit(double seconds = 20) {
        auto start = Clock::now();
        while (status_ == -1) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = st;
                break;
            }
            if (seconds_since(start) > seconds) return -1;
            pump(0.05);
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    // The terminal goes away, as when its window is closed.
    void hang_up_terminal() {
        close(master_);
        master_ = -1;
        close(slave_);
        slave_ = -1;
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    const termios& before() const { return before_; }
    pid_t pid() const { return pid_; }
    const std::string& line_link() const { return link_; }
    const std::string& screen() const { return screen_; }

  private:
    [[noreturn]] void start_child(const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env, int in) {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(in >= 0 ? in : slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        setenv("ZEK_COM1", ("pty:" + link_).c_str(), 1);
        // Files the program writes (a receive cut short) land in the scratch folder.
        if (chdir(dir_.path().c_str()) != 0) _exit(127);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(ZEK_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (int fd = 3; fd < 256; ++fd) close(fd);
        execv(ZEK_BINARY, argv.data());
        _exit(127);
    }
    void pump(double seconds) {
        if (master_ < 0) {
            usleep(static_cast<useconds_t>(seconds * 1e6));
            return;
        }
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return;
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) screen_.append(buf, static_cast<std::size_t>(n));
    }

    e2e::TempDir dir_;
    std::string link_;
    int master_ = -1;
    int slave_ = -1;
    int input_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    termios before_{};
    std::string screen_;
    std::size_t mark_ = 0;
};

// At the prompt, the far end of the line answers as a caller and the program
// goes into host mode.
void serve_a_caller(Program& z, int& line) {
    line = e2e::open_raw(z.line_link());
    ASSERT_GE(line, 0);
    z.type("remote\r");
    ASSERT_TRUE(z.expect("C=>"));
}

// Types `keys`, waits until the program shows `shown`, and sends SIGTERM.
std::function<void(Program&)> sigterm_after(const std::string& keys, const std::string& shown) {
    return [keys, shown](Program& z) {
        z.type(keys);
        ASSERT_TRUE(z.expect(shown));
        kill(z.pid(), SIGTERM);
    };
}

constexpr int FAILED = -2;  // a way out that fails: any status but 0

struct WayOut {
    const char* name;
    std::function<void(Program&)> take;  // ends the program
    int status;                          // its exit status, or FAILED
};

const WayOut ways_out[] = {
    {"bye", [](Program& z) { z.type("bye\r"); }, 0},
    {"quit", [](Program& z) { z.type("quit\r"); }, 0},
    {"sigterm_at_the_prompt", [](Program& z) { kill(z.pid(), SIGTERM); }, 0},
    {"sighup_at_the_prompt", [](Program& z) { kill(z.pid(), SIGHUP); }, 0},
    {"sigterm_in_terminal_mode", sigterm_after("term\r", e2e::TERM_BANNER), 0},
    {"sigterm_while_a_question_waits", sigterm_after("yn Go on?\r", "Go on?"), 0},
    {"sigterm_while_receiving", sigterm_after("rn nothing.dat\r", "Waiting to receive"), 0},
    {"hosts_q_key",
     [](Program& z) {
         int line = -1;
         serve_a_caller(z, line);
         if (::testing::Test::HasFatalFailure()) return;
         z.type("q");
         EXPECT_EQ(z.wait_exit(), 0);
         close(line);
     },
     0},
    // A sanitizer build reports these and exits with its own status.
    {"fault", [](Program& z) { kill(z.pid(), SIGSEGV); }, FAILED},
    {"abort", [](Program& z) { kill(z.pid(), SIGABRT); }, FAILED},
};

TEST(RawModeE2E, SettingsRestoredOnEveryWayOut) {
    for (const WayOut& way : ways_out) {
        SCOPED_TRACE(way.name);
        Program z;
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_FALSE(z.settings().c_lflag & ECHO);  // raw while it runs
        way.take(z);
        int status = z.wait_exit();
        if (way.status == FAILED) {
            EXPECT_NE(status, 0);
            EXPECT_NE(status, -1);
        } else {
            EXPECT_EQ(status, way.status);
        }
        EXPECT_TRUE(same_settings(z.settings(), z.before()));
    }
}

// Commands from a pipe: the terminal that shows the output is never touched,
// and the end of the input ends the program as bye does.
TEST(RawModeE2E, EndOfPipedInputLeavesTheTerminalAlone) {
    Program z({}, true);
    z.type("echo from the pipe\n");
    ASSERT_TRUE(z.expect("from the pipe"));
    EXPECT_TRUE(same_settings(z.settings(), z.before()));
    z.end_input();
    EXPECT_EQ(z.wait_exit(), 0);
    EXPECT_TRUE(same_settings(z.settings(), z.before()));
}

// Starts that go wrong: a line that cannot be opened, a start-up script that
// is not there, a script that ends the program before the first prompt.
TEST(RawModeE2E, SettingsRestoredAfterAStartThatWentWrong) {
    e2e::TempDir dir;
    dir.write("leave.scr", "echo leaving\nquit\n");
    struct Start {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool prompt;  // the program reaches its prompt, and bye ends it
        int status;   // its exit status
    };
    const Start starts[] = {
        {"line_cannot_open", {}, {{"ZEK_COM1", dir.file("no-such-device")}}, false, 1},
        {"script_missing", {dir.file("missing.scr")}, {}, true, 0},
        {"script_quits", {dir.file("leave.scr")}, {}, false, 0},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        Program z(s.args, false, s.env);
        if (s.prompt) {
            ASSERT_TRUE(z.expect("C>>"));
            z.type("bye\r");
        }
        EXPECT_EQ(z.wait_exit(), s.status);
        EXPECT_TRUE(same_settings(z.settings(), z.before()));
    }
}

// The terminal goes away under the program: it ends, rather than spinning on
// input that can never come or waiting for ever.
TEST(RawModeE2E, EndsWhenTheTerminalGoesAway) {
    const e2e::Step states[] = {{"", ""}, {"term\r", e2e::TERM_BANNER}, {"yn Go on?\r", "Go on?"}};
    for (const e2e::Step& state : states) {
        SCOPED_TRACE(state.keys);
        Program z;
        ASSERT_TRUE(z.expect("C>>"));
        z.type(state.keys);
        ASSERT_TRUE(z.expect(state.shown));
        z.hang_up_terminal();
        EXPECT_EQ(z.wait_exit(), 0);
    }
}

// The same in the harness's own terminal: raw at the prompt, and echo, line
// mode and signals back after bye, quit and SIGTERM. The terminal starts with
// all three on (a new pseudo-terminal's modes); read before the program has
// set it raw, a snapshot would race with the program's start.
TEST(RawModeE2E, TerminalRestoredOnEveryWayOut) {
    constexpr tcflag_t COOKED = ECHO | ICANON | ISIG;
    for (const char* way : {"bye", "quit", "term"}) {
        SCOPED_TRACE(way);
        e2e::Zek z;
        ASSERT_TRUE(z.expect("C>>"));
        EXPECT_FALSE(z.terminal().c_lflag & ECHO);  // raw while it runs
        if (std::string(way) == "term")
            kill(z.pid(), SIGTERM);
        else
            z.type(std::string(way) + "\r");
        EXPECT_EQ(z.wait_exit(), 0);
        termios after = z.terminal();
        EXPECT_EQ(after.c_lflag & COOKED, COOKED);
    }
}

}  // namespace
