// The telnet client that Linux users have (Debian's telnet package) calling
// the listening line: it agrees to the host's echo, so what the caller types
// shows once, and its Enter key runs one command and brings one prompt.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "harness.h"

namespace {

using e2e::TempDir;
using e2e::Zek;

const char* TELNET = "/usr/bin/telnet";

// The telnet client in a terminal of its own.
class TelnetClient {
  public:
    explicit TelnetClient(int port) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execl(TELNET, "telnet", "127.0.0.1", std::to_string(port).c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TelnetClient() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    void type(const std::string& keys) { e2e::write_all(fd_, keys); }
    bool expect(const std::string& text, double seconds = 20) {
        auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (got_.find(text, mark_) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            got_.append(buf, static_cast<std::size_t>(n));
        }
        mark_ = got_.find(text, mark_) + text.size();
        return true;
    }
    const std::string& all() const { return got_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string got_;
    std::size_t mark_ = 0;
};

TEST(TcpTelnetClientE2E, EchoOnceAndOnePromptPerLine) {
    if (access(TELNET, X_OK) != 0) GTEST_SKIP() << "no telnet client (Debian package telnet)";
    TempDir host;
    host.write("answer.scr", "set pause 10\nlisten\nset pause 1150\nremote\n");
    host.write("note.txt", "hello\n");
    Zek z({"answer.scr"}, {{"ZEK_COM1", "listen:0"}}, host.path());
    ASSERT_TRUE(z.expect("Line: listening on 127.0.0.1:"));
    int port = std::stoi(z.screen().substr(z.screen().find("127.0.0.1:") + 10));

    TelnetClient caller(port);
    ASSERT_TRUE(z.expect("\r\nCall Answered\r\n"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    caller.type("dir\r");
    ASSERT_TRUE(caller.expect("note    .txt"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    // What the caller typed shows once: the client leaves the echo to the host.
    EXPECT_NE(caller.all().find("\r\nC=>dir\r\n."), std::string::npos) << caller.all();
    caller.type("type note.txt\r");
    ASSERT_TRUE(caller.expect("type note.txt\r\n"));
    ASSERT_TRUE(caller.expect("\r\nhello\r\n"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    caller.type("rem\r");
    ASSERT_TRUE(caller.expect("rem\r\n"));
    ASSERT_TRUE(caller.expect("\r\nC=>"));
    // One Enter, one prompt: nothing after the last prompt.
    EXPECT_FALSE(caller.expect("C=>", 1)) << caller.all();

    ASSERT_NO_FATAL_FAILURE(z.release_caller());
    z.type("mdm off\r");
    EXPECT_TRUE(caller.expect("Connection closed by foreign host."));
    z.bye();
}

}  // namespace
