// A line that answers calls over TCP (ZEK_COM1=listen:[ADDR:]PORT). A caller
// who connects rings: RI is on for RING_US, and if DTR is on when the ring
// ends the call is answered and DCD goes on. One call at a time: a second
// caller is told the line is busy and let go at once. Dropping DTR hangs up;
// the listening socket stays open for the next call.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tcp_line_address.h"
#include "platform/tcp_line_call.h"

namespace zek {

class ListenLine : public TcpCallLine {
  public:
    ListenLine() = default;
    ~ListenLine() override;
    ListenLine(const ListenLine&) = delete;
    ListenLine& operator=(const ListenLine&) = delete;

    // Opens the listening socket. `where` gets the address and port callers
    // reach ("127.0.0.1:2323"). False with `error` set on failure.
    bool open(const LineAddress& address, std::string& where, std::string& error);

    bool is_open() const override { return listen_fd_ >= 0; }
    std::size_t read(unsigned char* buf, std::size_t max) override;
    void flush() override;
    void deliver(Micros deadline) override;
    unsigned modem_status() override;
    void set_dtr(bool on) override;
    bool open_to_network() const override { return open_to_network_; }
    std::string peer_address() const override;
    PollRequest poll_request() const override;
    Micros next_change() const override;
    PollRequest idle_request() const override;
    void idle_work() override;

    static constexpr Micros RING_US = 2000000;  // how long a caller rings
    static constexpr int CALLERS_PER_LOOK = 8;  // callers taken from the queue at one look
    // What a second caller is told before the line lets go of them.
    static constexpr const char* BUSY_TEXT = "\r\nThe line is busy. Please call again later.\r\n";
    static constexpr Micros FAREWELL_US = 2000000;    // how long a turned-away caller may take it
    static constexpr std::size_t FAREWELLS_MAX = 16;  // turned-away callers kept at once
    // While a call is up, the queue of further callers and the farewells are
    // looked at no more often than this from the call's own reads and looks:
    // callers hammering the port cost the served call a bounded share (the
    // rest wait in the system's queue, or are refused by it when it is full).
    static constexpr Micros BUSY_LOOK_US = 20000;

  private:
    // A caller turned away, kept until they have the busy text.
    struct Farewell {
        int fd;        // their socket, shut for sending
        Micros until;  // when it is closed whatever became of the text (line_now)
    };
    void turn_away(int fd);
    void end_farewells();
    void serve();
    void end_ring();
    void take_callers();
    void sync_watch();
    int listen_fd_ = -1;               // the socket callers reach, open for the life of the line
    int epoll_fd_ = -1;                // what a wait sleeps on: the listening socket and the call
    int ring_fd_ = -1;                 // a caller whose ring has not ended, or -1
    Micros ring_end_ = 0;              // when that ring ends, on the platform clock
    bool dtr_ = false;                 // DTR as the program last set it
    bool telnet_ = true;               // calls speak telnet
    bool open_to_network_ = false;     // bound to an address other than loopback
    bool listen_watched_ = false;      // the listening socket is in the epoll set
    unsigned watched_call_ = 0;        // serial of the call whose socket is in the set; 0 none
    std::vector<Farewell> farewells_;  // callers turned away, not yet closed
    Micros next_busy_look_ = 0;        // while a call is up: the next look at other callers
};

}  // namespace zek
