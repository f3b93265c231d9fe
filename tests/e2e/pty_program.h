// A peer program (telnet, picocom) in a terminal of its own: the test types
// at it and reads its screen as a call peer reads a call.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/peer_program.h"
#include "tcp_peer.h"

namespace e2e {

class PtyProgram : public NetPeer {
  public:
    explicit PtyProgram(const std::vector<std::string>& argv) : PtyProgram(start(argv)) {}
    ~PtyProgram() {
        if (pid_ > 0 && !ended_) support::kill_program(pid_);
    }
    pid_t pid() const { return pid_; }
    // Its exit status (128 + the signal that ended it), or -1 when it has
    // not ended within `seconds` (it is then killed).
    int wait_exit(double seconds = 10) {
        ended_ = true;
        return support::wait_program(pid_, seconds);
    }

  private:
    struct Started {
        pid_t pid;
        int terminal;
    };
    explicit PtyProgram(Started s) : NetPeer(s.terminal, false), pid_(s.pid) {}
    static Started start(const std::vector<std::string>& argv) {
        int terminal = -1;
        pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return {pid, terminal};
    }
    pid_t pid_;
    bool ended_ = false;  // waited for: collected or killed
};

}  // namespace e2e
