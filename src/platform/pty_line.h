// The default line: a pseudo-terminal whose far end another program opens.
#pragma once

#include <string>

#include "platform/out_buffer.h"
#include "platform/platform.h"

namespace zek {

// Why `pty:PATH` may not use PATH for its link: something other than a
// symbolic link is there. Empty when the path is free or holds a link.
std::string pty_link_refusal(const std::string& path);

class PtyLine : public LineDevice {
  public:
    ~PtyLine() override;
    // Creates the pseudo-terminal; with a non-empty link, also a symbolic link
    // to its far end. Returns false with `error` set when that fails.
    bool open(const std::string& link, std::string& error);
    const std::string& far_end_path() const { return slave_path_; }

    bool is_open() const override { return master_ >= 0; }
    std::size_t read(unsigned char* buf, std::size_t max) override;
    void write(const unsigned char* data, std::size_t size) override;
    void flush() override;
    void deliver(Micros deadline) override;
    unsigned modem_status() override;
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    bool set_speed(unsigned) override { return true; }
    // The far end's window size: a program there reads it (stty size) and
    // is told of a change (SIGWINCH) as on a terminal of its own.
    void set_window_size(int columns, int rows) override;
    PollRequest poll_request() const override;
    Micros next_change() const override;
    unsigned far_end_departures() const override { return departures_; }
    bool changes_wake() const override { return true; }

  private:
    void make_link(const std::string& link, std::string& error);
    void remove_link();
    bool far_end_present();
    void note_presence(bool present) const;
    void discard_queued() const;
    void drain_notifications() const;
    int master_ = -1;                  // our end of the pseudo-terminal
    int notify_ = -1;                  // inotify on the far end's path: wakes us when it is opened
    std::string slave_path_;           // the far end's path, as announced
    std::string link_;                 // the symbolic link made for it, removed at the end
    mutable bool present_ = false;     // the far end had the line open at the last look
    mutable unsigned departures_ = 0;  // looks that found it gone after one that found it there
    mutable Micros hangup_seen_ = 0;   // when a wait first found the far end gone; 0 while there
    OutBuffer<8192> out_;              // bytes waiting to be written
};

}  // namespace zek
