// A peer program run by a test (lrzsz's sx/rx/sb/rb/sz/rz, socat): started
// with a descriptor as its standard input and output, as a user runs it from
// a terminal program, and waited for with a bound.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace support {

// Whether every one of `programs` is on the PATH.
bool installed(std::initializer_list<const char*> programs);

// Starts argv[0] (looked up on the PATH) in `cwd` (unless empty) with `io` as
// its standard input and output and its standard error to the file `errors`
// (to /dev/null when empty). The process id.
pid_t start_program(const std::vector<std::string>& argv, const std::string& cwd, int io,
                    const std::string& errors = "");

// How the program ended: its exit status, 128 + the signal that ended it, or
// -1 while it runs.
int program_status(pid_t pid);

// Waits for the program to end: its status as program_status tells it, or -1
// when it has not ended within `seconds` (it is then killed).
int wait_program(pid_t pid, double seconds);

// Ends the program at once and collects it.
void kill_program(pid_t pid);

// A program whose standard input and output are one end of a socket pair;
// the test has the other end. Standard error goes to a file in `cwd`.
class PeerProgram {
  public:
    PeerProgram(const std::vector<std::string>& argv, const std::string& cwd);
    ~PeerProgram();
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;

    // The test's end of the pair.
    int sock() const { return sock_; }
    // The exit status, or -1 when it has not ended within `seconds` (it is
    // then killed).
    int wait(double seconds = 60);
    // What the program wrote on its standard error.
    std::string errors() const;

  private:
    pid_t pid_ = -1;
    int sock_ = -1;
    std::string err_path_;
};

}  // namespace support
