// Terminal mode in ansi display as a user meets it, in a tmux pane of its
// own: full-screen programs of a shell on the far end of the line (less,
// top, vim, clear) leave no caret text on the screen; the modes a far end
// switched on (insert, no wrap, cleared tab stops, cursor shape) are put back
// on leaving terminal mode and when the program is ended in it; the far end
// learns the pane's size and its changes (stty size).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "harness.h"

namespace {

using e2e::TempDir;

bool tmux_installed() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// Single quotes for sh.
std::string sh_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A tmux server of the test's own, with one pane running the program on a
// pseudo-terminal line linked at dir/line. The pane stays after the program
// ends, so that its modes can still be read.
class Pane {
  public:
    Pane(int columns, int rows) {
        dir_.write("tmux.conf", "set -g remain-on-exit on\nset -g status off\n");
        dir_.write("run.sh", "export ZEK_COM1=" + sh_quote("pty:" + dir_.file("line")) +
                                 " XDG_CONFIG_HOME=" + sh_quote(dir_.file("config")) +
                                 " XDG_STATE_HOME=" + sh_quote(dir_.file("state")) +
                                 " ZEK_AUTH_LOG=" + sh_quote(dir_.file("auth.log")) +
                                 "\nunset ZEK_CALLERS\ncd " + sh_quote(dir_.path()) + "\nexec " +
                                 sh_quote(ZEK_BINARY) + "\n");
        tmux("-f " + sh_quote(dir_.file("tmux.conf")) + " new-session -d -x " +
             std::to_string(columns) + " -y " + std::to_string(rows) + " " +
             sh_quote("sh " + sh_quote(dir_.file("run.sh"))));
    }
    ~Pane() {
        if (shell_ > 0) {
            kill(-shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        tmux("kill-server");
    }
    const TempDir& dir() const { return dir_; }

    // A tmux command on this server; its output.
    std::string tmux(const std::string& args) const {
        std::string command = "tmux -S " + sh_quote(dir_.file("sock")) + " " + args + " 2>&1";
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    // Text typed at the pane, then Enter.
    void line(const std::string& text) {
        tmux("send-keys -l -- " + sh_quote(text));
        tmux("send-keys Enter");
    }
    void keys(const std::string& text) { tmux("send-keys -l -- " + sh_quote(text)); }
    void stop_twice() { tmux("send-keys -H 1f 1f"); }
    std::string screen() const { return tmux("capture-pane -p"); }
    std::string flags(const std::string& format) const {
        std::string out = tmux("display -p " + sh_quote(format));
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Waits until the pane shows `text` (anywhere); false on timeout.
    bool shows(const std::string& text, double seconds = 20) const {
        auto start = std::chrono::steady_clock::now();
        while (screen().find(text) == std::string::npos) {
            if (e2e::seconds_since(start) > seconds) return false;
            usleep(100000);
        }
        return true;
    }
    // Waits until the pane's text ends with `text` at its last non-blank line.
    bool ends_with_line(const std::string& text, double seconds = 20) const {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            std::string s = screen();
            while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
            std::size_t nl = s.rfind('\n');
            if (s.substr(nl == std::string::npos ? 0 : nl + 1) == text) return true;
            if (e2e::seconds_since(start) > seconds) return false;
            usleep(100000);
        }
    }
    // bash on the far end of the line, with the line as its terminal.
    bool start_shell() {
        std::string link = dir_.file("line");
        for (int i = 0; i < 100 && access(link.c_str(), F_OK) != 0; ++i) usleep(100000);
        shell_ = fork();
        if (shell_ == 0) {
            setsid();
            setenv("TERM", "xterm-256color", 1);
            setenv("HOME", dir_.path().c_str(), 1);
            setenv("PS1", "$ ", 1);
            if (chdir(dir_.path().c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c",
                  ("exec <" + sh_quote(link) + " >" + sh_quote(link) +
                   " 2>&1; stty sane; exec bash --norc --noprofile -i")
                      .c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return shell_ > 0;
    }
    // The program's pid, from tmux.
    pid_t program() const { return static_cast<pid_t>(std::stol(flags("#{pane_pid}"))); }

  private:
    TempDir dir_;
    pid_t shell_ = -1;
};

// Terminal mode in ansi display with bash on the far end, at its prompt.
void shell_in_term(Pane& p) {
    ASSERT_TRUE(p.shows("C>>"));
    p.line("set display ansi; term");
    ASSERT_TRUE(p.shows("Terminal Mode"));
    ASSERT_TRUE(p.start_shell());
    ASSERT_TRUE(p.ends_with_line("$")) << p.screen();
}

std::string tab_stops(int columns) {
    std::string tabs;
    for (int c = 8; c < columns; c += 8) tabs += (tabs.empty() ? "" : ",") + std::to_string(c);
    return tabs;
}

const char* MODES = "#{insert_flag} #{wrap_flag} #{cursor_flag} [#{pane_tabs}]";
// A dead pane shows no cursor, whatever the program left.
const char* MODES_BUT_CURSOR = "#{insert_flag} #{wrap_flag} [#{pane_tabs}]";

// What the far end switched: insert mode on, wrap off, every tab stop
// cleared and one set at column 3, a blinking bar cursor, the cursor hidden.
const char* SWITCHED = "\x1b[4h\x1b[?7l\x1b[3g\r\x1b[3C\x1bH\x1b[5 q\x1b[?12h\x1b[?25l";

TEST(FullScreenE2E, ModesAreBackAfterLeavingTerminalMode) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    Pane p(100, 30);
    ASSERT_TRUE(p.shows("C>>"));
    const std::string before = p.flags(MODES);
    ASSERT_EQ(before, "0 1 1 [" + tab_stops(100) + "]");
    p.line("set display ansi; term");
    ASSERT_TRUE(p.shows("Terminal Mode"));
    int far = e2e::open_raw(p.dir().file("line"));
    ASSERT_GE(far, 0);
    e2e::write_all(far, std::string(SWITCHED) + "switched");
    ASSERT_TRUE(p.shows("switched"));
    EXPECT_EQ(p.flags(MODES), "1 0 0 [3]");
    p.stop_twice();
    ASSERT_TRUE(p.ends_with_line("C>>"));
    EXPECT_EQ(p.flags(MODES), before);
    close(far);
}

// Ended by SIGTERM in terminal mode, the program still puts them back.
TEST(FullScreenE2E, ModesAreBackWhenTheProgramIsEndedInTerminalMode) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    Pane p(90, 25);
    ASSERT_TRUE(p.shows("C>>"));
    const std::string before = p.flags(MODES_BUT_CURSOR);
    p.line("set display ansi; term");
    ASSERT_TRUE(p.shows("Terminal Mode"));
    int far = e2e::open_raw(p.dir().file("line"));
    ASSERT_GE(far, 0);
    e2e::write_all(far, std::string(SWITCHED) + "switched");
    ASSERT_TRUE(p.shows("switched"));
    kill(p.program(), SIGTERM);
    auto start = std::chrono::steady_clock::now();
    while (p.flags("#{pane_dead}") != "1" && e2e::seconds_since(start) < 20) usleep(100000);
    EXPECT_EQ(p.flags(MODES_BUT_CURSOR), before);
    close(far);
}

// No caret text after each program: what ansi display may not pass is
// taken out, never shown.
TEST(FullScreenE2E, FullScreenProgramsLeaveNoCaretText) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    Pane p(100, 30);
    std::string lines;
    for (int i = 1; i <= 300; ++i) lines += "line " + std::to_string(i) + "\n";
    p.dir().write("lines.txt", lines);
    ASSERT_NO_FATAL_FAILURE(shell_in_term(p));

    p.line("less lines.txt");
    ASSERT_TRUE(p.shows("line 29")) << p.screen();
    p.keys("jjG");
    ASSERT_TRUE(p.shows("line 300")) << p.screen();
    EXPECT_EQ(p.screen().find("^["), std::string::npos) << p.screen();
    p.keys("q");
    ASSERT_TRUE(p.ends_with_line("$")) << p.screen();
    EXPECT_EQ(p.screen().find("^["), std::string::npos) << "after less:\n" << p.screen();

    p.line("top -b -n 1 >/dev/null; top -n 1");
    ASSERT_TRUE(p.shows("PID")) << p.screen();
    ASSERT_TRUE(p.ends_with_line("$")) << p.screen();
    EXPECT_EQ(p.screen().find("^["), std::string::npos) << "after top:\n" << p.screen();

    p.line("vim -i NONE lines.txt");
    ASSERT_TRUE(p.shows("\"lines.txt\" 300L")) << p.screen();
    p.keys("jjjwG");
    ASSERT_TRUE(p.shows("line 300")) << p.screen();
    EXPECT_EQ(p.screen().find("^["), std::string::npos) << "in vim:\n" << p.screen();
    p.keys(":q");
    p.tmux("send-keys Enter");
    ASSERT_TRUE(p.ends_with_line("$")) << p.screen();
    EXPECT_EQ(p.screen().find("^["), std::string::npos) << "after vim:\n" << p.screen();

    p.line("echo before; clear");
    ASSERT_TRUE(p.ends_with_line("$")) << p.screen();
    auto start = std::chrono::steady_clock::now();
    while (p.screen().find("before") != std::string::npos && e2e::seconds_since(start) < 20)
        usleep(100000);
    EXPECT_EQ(p.screen().find("^["), std::string::npos) << "after clear:\n" << p.screen();

    p.stop_twice();
    ASSERT_TRUE(p.ends_with_line("C>>"));
    p.line("set");
    ASSERT_TRUE(p.shows("display ansi dropped ")) << p.screen();
}

// The far end's window size is the pane's as terminal mode begins, and
// follows the pane when it is resized.
TEST(FullScreenE2E, FarEndLearnsThePaneSizeAndItsChanges) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    Pane p(100, 30);
    ASSERT_NO_FATAL_FAILURE(shell_in_term(p));
    p.line("stty size");
    EXPECT_TRUE(p.shows("\n30 100\n")) << p.screen();
    p.tmux("resize-window -x 120 -y 40");
    auto start = std::chrono::steady_clock::now();
    while (p.flags("#{pane_width}x#{pane_height}") != "120x40" && e2e::seconds_since(start) < 20)
        usleep(100000);
    p.line("stty size");
    EXPECT_TRUE(p.shows("\n40 120\n")) << p.screen();
}

}  // namespace
