// The far end of a TCP call in a test, read as its user's terminal would
// show it: a caller who dialled the program's listening line, or a server
// that the program dialled. It speaks telnet of its own (a small client, not
// the program's library) or raw TCP, and hands the call to a peer program
// (lrzsz) for a file transfer. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace support {

class NetPeer {
  public:
    // `fd` is a socket, or a terminal that leads to one (through socat).
    NetPeer(int fd, bool telnet);
    ~NetPeer() { hang_up(); }
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    int fd() const { return fd_; }
    // Binary agreed both ways (telnet only).
    bool binary() const { return him_.count(0) && us_.count(0); }
    const std::string& all() const { return got_; }

    void type(const std::string& keys) { send_bytes(telnet_ ? escape(keys) : keys); }
    // Waits for `text` after what earlier expects consumed.
    bool expect(const std::string& text, double seconds = 20);
    // Reads until the far end closes; false if it has not within `seconds`.
    bool expect_close(double seconds = 20);
    // What arrived and was not consumed, reading for `seconds` first.
    std::string unread(double seconds);
    void hang_up();

    // Runs a peer program in `cwd` with its input and output joined to the
    // call, as a user does from a terminal program; true when it ends with
    // status 0 within `seconds`. Bytes the program read past its protocol
    // (a prompt that came with the last reply) are gone, as on a terminal.
    bool transfer(const std::vector<std::string>& argv, const std::string& cwd,
                  double seconds = 60);

  private:
    using Time = std::chrono::steady_clock::time_point;
    static std::string escape(const std::string& data);
    void send_bytes(const std::string& bytes);
    bool read_for(int wait_ms);
    int relay(pid_t pid, int local, Time end);
    void take(const unsigned char* p, std::size_t n, std::string& data);
    void answer(unsigned char verb, unsigned char option);

    int fd_;
    bool telnet_;
    bool socket_ = false;   // fd_ is a socket rather than a terminal
    bool closed_ = false;   // the far end closed the call
    std::string got_;       // the data that came, telnet commands taken out
    std::size_t mark_ = 0;  // where the next expect starts in got_
    enum { DATA, IAC, OPTION, SB, SB_IAC } state_ = DATA;  // the telnet reader's state
    unsigned char verb_ = 0;            // the telnet verb whose option comes next
    bool after_cr_ = false;             // the last data byte was a CR (a NUL after it is padding)
    std::set<unsigned char> him_, us_;  // options on at the far end, and at ours
};

}  // namespace support
