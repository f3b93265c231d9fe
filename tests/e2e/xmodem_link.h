// What the transfer tests put on the far end of the program's line: a peer
// program (lrzsz) on a socket pair relayed to the line, or a second program's
// line joined to the first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class Zek;

// Copies bytes both ways between two descriptors until stopped, or until
// `b` reaches its end (its program closed it).
class Relay {
  public:
    Relay(int a, int b);
    ~Relay();
    void stop();

  private:
    void run();
    int a_, b_;
    int wake_[2] = {-1, -1};  // a pipe that ends the relay's poll
    std::thread thread_;
};

// A program whose standard input and output are a socket pair, the other
// end relayed to `line` (the program never sees a terminal, so it cannot
// flush or drop what is in flight). Standard error goes to a file.
class LinePeer {
  public:
    LinePeer(int line, const std::vector<std::string>& argv, const std::string& cwd);
    ~LinePeer();
    // The exit status, or -1 when it has not ended within `seconds` (it is
    // then killed).
    int wait(double seconds = 60);
    // What the program wrote on its standard error.
    std::string errors() const;

  private:
    pid_t pid_ = -1;
    int sock_ = -1;
    std::string err_path_;
    Relay* relay_ = nullptr;
};

// Content for a test file: `size` bytes, every byte value when size >= 256.
std::string binary_content(std::size_t size, unsigned seed = 1);

// `content` as XMODEM stores it: whole blocks, the last filled with `pad`.
std::string padded(const std::string& content, char pad = 0x1A);

// Sets the modification time of the file at `path` (seconds since 1970).
void set_mtime(const std::string& path, std::int64_t seconds);
// The modification time of the file at `path`; -1 when there is none.
std::int64_t mtime_of(const std::string& path);

// True when lrzsz's sx, rx, sb and rb are on the path.
bool lrzsz_installed();

// Waits for the program's prompt and sets a tick of 40 ms instead of 100:
// waits shorter, still far longer than a block takes on a pseudo-terminal
// even on a loaded machine. Returns false when the prompt never came.
bool start_transfers(Zek& z);

}  // namespace e2e
