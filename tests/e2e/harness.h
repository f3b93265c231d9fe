// Runs build/zek as a user meets it: in a pseudo-terminal of its own, with its
// line on a pseudo-terminal whose far end the test opens through a link.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// Seconds of the steady clock since `start`.
double seconds_since(std::chrono::steady_clock::time_point start);

// The stop key twice: the way out of terminal mode.
inline const std::string STOP_TWICE = "\x1f\x1f";
// What term shows as it starts.
inline const std::string TERM_BANNER =
    "  -  Terminal Mode. Press ^_ to Quit\r\n"
    "     Stop key twice leaves; stop key then ? lists the keys\r\n\r\n\a";
// What the host and its caller see as the host ends a call.
inline const std::string OFF_LINE = "*****  HOST GOING OFF LINE   *****\a\a";
// What the host sees when its caller hangs up.
inline const std::string CARRIER_LOST = "*****  CARRIER LOST  *****\a\r\n\r\nC>>";

// A fresh directory for one test; removed with its contents at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

  private:
    std::string path_;
};

// One step of a dialogue at the program's terminal: the keys typed, then
// what the screen shows next.
struct Step {
    std::string keys;
    std::string shown;
};

// Plays the steps in order at anything with type and expect (the program,
// a call, a peer program); a failure names the step's keys.
template <typename Peer>
void play(Peer& peer, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        peer.type(step.keys);
        ASSERT_TRUE(peer.expect(step.shown)) << ::testing::PrintToString(step.keys);
    }
}

class Zek {
  public:
    // Starts zek with the arguments; ZEK_COM1 defaults to a pseudo-terminal
    // linked at line_link(). `env` adds or replaces variables ("" removes).
    explicit Zek(const std::vector<std::string>& args = {},
                 const std::map<std::string, std::string>& env = {}, const std::string& cwd = "");
    ~Zek();

    void type(const std::string& keys);
    // One key at a time, as a person types: the console's key checks take a
    // key that is already waiting when output runs.
    void type_slowly(const std::string& keys, double gap = 0.03);
    // Waits until the screen shows `text` after what earlier expects consumed.
    // Returns false on timeout (the output so far is in screen()).
    bool expect(const std::string& text, double seconds = 20);
    // The screen output not yet consumed by expect.
    std::string unread() const { return screen_.substr(mark_); }
    const std::string& screen() const { return screen_; }
    // Waits for the program to end; its exit status, or -1 on timeout.
    int wait_exit(double seconds = 20);
    bool running();
    pid_t pid() const { return pid_; }
    // The program's terminal changes its size, as a window resized does
    // (the program gets SIGWINCH).
    void set_window_size(int columns, int rows);
    // The terminal's settings as the program left them (valid after it ended).
    termios terminal() const;
    const std::string& line_link() const { return link_; }
    // Opens the far end of the line in raw mode.
    int open_line();
    const TempDir& dir() const { return dir_; }

    // Steps and endings that many tests share. Each checks what it waits for
    // with a fatal assertion, so a test goes on only when the step worked
    // (wrap a call in ASSERT_NO_FATAL_FAILURE where later steps depend on it).
    // Plays the steps in order; a failure names the step's keys.
    void play(const std::vector<Step>& steps) { e2e::play(*this, steps); }
    // Types bye; the program ends with status 0.
    void bye();
    // Starts terminal mode from the prompt.
    void start_term();
    // At the first prompt, opens the far end of the line, types `keys` and
    // waits for `shown`; the far end (raw), or -1 with the failure recorded.
    int far_end_after(const std::string& keys, const std::string& shown);
    // The same for starting terminal mode.
    int far_end_in_term() { return far_end_after("term\r", TERM_BANNER); }
    // The same for terminal mode with the capture on into `file`, after
    // the commands of `first` (each ending in "; ").
    int far_end_capturing(const std::string& file, const std::string& first = "") {
        return far_end_after(first + "cap open " + file + "; cap on; term\r",
                             "Capture ON\r\n" + TERM_BANNER);
    }
    // Leaves terminal mode with the stop key; back at the prompt.
    void leave_term();
    // The host's R key lets the caller go; back at the host's prompt.
    void release_caller();
    // cap close, answering yes to saving the buffer first; back at the prompt.
    void close_capture_saving();
    // The program still answers a command.
    void expect_still_here();

  private:
    void pump(double seconds);
    TempDir dir_;
    std::string link_;
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string screen_;
    std::size_t mark_ = 0;
};

// Starts the program with a limit on the size of any file it writes (as
// `ulimit -f` sets it), in force in it alone: a small disk.
std::unique_ptr<Zek> start_on_small_disk(rlim_t bytes, const std::string& cwd);

// CPU seconds the process has used so far; -1 when it cannot be read.
double cpu_seconds(pid_t pid);
// The times the process has slept and been woken so far (voluntary context
// switches); -1 when it cannot be read.
long wake_ups(pid_t pid);
// CPU seconds the process uses in `window` seconds, after `settle` seconds.
double cpu_used(pid_t pid, double settle, double window);
// A waiting program uses next to no CPU; one spinning on a dead line uses
// it all. Also checks that the program still runs.
void expect_idle(Zek& z);

// The program with its keys from a pipe, as `zek < commands` runs in a
// job: the commands are written to a file in `dir`, where it runs; what it
// wrote (both streams) and its exit status (-1 when it did not exit).
struct Job {
    std::string output;
    int status = -1;
};
Job run_piped(const std::string& commands, const std::string& com1, const TempDir& dir);

// `size` bytes of every value but backspace (which takes back a captured
// byte), for sessions that must be captured byte for byte.
std::string all_bytes(std::size_t size);

// Opens a line device at `path` in raw mode, trying for up to ten seconds
// while it does not yet exist; the descriptor, or -1.
int open_raw(const std::string& path);

// Reads from fd until `text` appears in what was read; false on timeout.
bool read_until(int fd, std::string& got, const std::string& text, double seconds = 20);
void write_all(int fd, const std::string& bytes);

}  // namespace e2e
