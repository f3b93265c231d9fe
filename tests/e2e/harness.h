// Runs build/zek as a user meets it: in a pseudo-terminal of its own, with its
// line on a pseudo-terminal whose far end the test opens through a link.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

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
    // The terminal's settings as the program left them (valid after it ended).
    termios terminal() const;
    const std::string& line_link() const { return link_; }
    // Opens the far end of the line in raw mode.
    int open_line();
    const TempDir& dir() const { return dir_; }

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

// `size` bytes of every value but backspace (which takes back a captured
// byte), for sessions that must be captured byte for byte.
std::string all_bytes(std::size_t size);

// Reads from fd until `text` appears in what was read; false on timeout.
bool read_until(int fd, std::string& got, const std::string& text, double seconds = 20);
void write_all(int fd, const std::string& bytes);

}  // namespace e2e
