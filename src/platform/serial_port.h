// A real serial port through termios: any device path, opened without waiting
// for carrier and without becoming the controlling terminal. DTR and RTS are
// switched and CTS, DSR, RI and DCD read with the modem-line ioctls.
#pragma once

#include <termios.h>

#include <string>

#include "platform/out_buffer.h"
#include "platform/platform.h"

namespace zek {

class SerialPort : public LineDevice {
  public:
    ~SerialPort() override;
    // Opens the device at `speed` (a rate the host supports; 0 keeps the
    // port's own speed) in 8 data bits, no parity. Returns false with `error`
    // set when it cannot. `notes` tells of modem-line ioctls the device lacks.
    bool open(const std::string& path, unsigned speed, std::string& error, std::string& notes);
    // Puts the port's own settings back and closes it (also done at the end).
    void close();

    bool is_open() const override { return fd_ >= 0; }
    std::size_t read(unsigned char* buf, std::size_t max) override;
    void write(const unsigned char* data, std::size_t size) override;
    void flush() override;
    void deliver(Micros deadline) override;
    unsigned modem_status() override;
    void set_dtr(bool on) override;
    void set_rts(bool on) override;
    bool set_speed(unsigned rate) override;
    bool set_other_speed(unsigned rate) override;
    bool send_break() override;
    WirePace wire_pace() const override;
    PollRequest poll_request() const override;
    Micros next_change() const override;

  private:
    int output_queued() const;
    void switch_line(int bit, bool on);
    bool apply_speed(unsigned rate);
    bool unsupported(int err, bool& reported, const char* what);
    void lost(int err);
    int fd_ = -1;                    // the open port
    bool pseudo_ = false;            // the device is a pseudo-terminal: no wire paces it
    unsigned rate_ = 0;              // its speed in bits per second; 0 when not known
    std::string path_;               // its device path, for messages
    termios saved_{};                // the port's own settings, restored at the end
    bool status_works_ = true;       // TIOCMGET answers; otherwise every line reads off
    bool control_works_ = true;      // TIOCMBIS/TIOCMBIC answer; otherwise DTR/RTS stay as they are
    bool status_reported_ = false;   // the missing status ioctl was told once
    bool control_reported_ = false;  // the missing control ioctl was told once
    Micros watched_at_ = -1;         // when the modem lines were last read (platform clock)
    OutBuffer<4096> out_;            // bytes waiting to be written
};

// The termios speed for a rate in bits per second; false when the host has none.
bool host_speed(unsigned rate, speed_t& speed);

}  // namespace zek
