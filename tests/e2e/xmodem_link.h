// What the transfer tests put on the far end of the program's line: a peer
// program (lrzsz) on a socket pair relayed to the line, or a second program's
// line joined to the first.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/peer_program.h"

namespace e2e {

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
    LinePeer(int line, const std::vector<std::string>& argv, const std::string& cwd)
        : program_(argv, cwd), relay_(line, program_.sock()) {}
    // The exit status, or -1 when it has not ended within `seconds` (it is
    // then killed).
    int wait(double seconds = 60) { return program_.wait(seconds); }
    // What the program wrote on its standard error.
    std::string errors() const { return program_.errors(); }

  private:
    support::PeerProgram program_;
    Relay relay_;
};

// The pace of transfers between the program and a peer: a tick of 40 ms
// instead of 100, so waits are shorter, still far longer than a block takes
// on a pseudo-terminal even on a loaded machine.
inline const std::string TRANSFER_PACE = "set pause 460\r";

// Two copies of the program for transfers between them: the sender started
// in `outgoing`, the receiver in `incoming`, their lines joined by a relay
// while the test wants them joined.
class TwoCopies {
  public:
    TwoCopies();
    ~TwoCopies();
    // Waits for both prompts, sets the pace with `pause` and opens both
    // lines (a fatal failure when a prompt or a line does not come).
    void start(const std::string& pause = TRANSFER_PACE);
    void join();
    void part();
    // Both leave with status 0.
    void bye();

    TempDir outgoing, incoming;
    Zek sender, receiver;
    int sender_line = -1, receiver_line = -1;  // the far ends of their lines

  private:
    std::unique_ptr<Relay> relay_;  // while joined
};

// A file a transfer test sends: its name and what it holds.
struct TestFile {
    std::string name;
    std::string content;
};

// Content for a test file: `size` bytes, every byte value when size >= 256.
std::string binary_content(std::size_t size, unsigned seed = 1);

// `content` as XMODEM stores it: whole blocks, the last filled with `pad`.
std::string padded(const std::string& content, char pad = 0x1A);

// True when lrzsz's sx, rx, sb, rb, sz and rz are on the path.
inline bool lrzsz_installed() {
    return support::installed({"sx", "rx", "sb", "rb", "sz", "rz"});
}

// A table of cases that need lrzsz: each is skipped where it is not installed.
// A case prints as its name (a PrintTo of its own), which the test's name
// shows in ctest.
template <typename Case>
class LrzszCases : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (!lrzsz_installed()) GTEST_SKIP() << "lrzsz is not installed";
    }
};

// start_transfers, then `line` gets the far end of the program's line (a
// fatal failure when the prompt or the line does not come).
void start_on_line(Zek& z, int& line, const std::string& pause = TRANSFER_PACE);

// The far end of the program's line hangs up, then the program leaves with
// status 0.
void hang_up_and_leave(Zek& z, int line);

// Waits for the program's prompt and sets the pace (`pause`, a `set pause`
// line). Returns false when the prompt never came.
bool start_transfers(Zek& z, const std::string& pause = TRANSFER_PACE);

}  // namespace e2e
