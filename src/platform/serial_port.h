// A real serial port through termios: any device path, opened without waiting
// for carrier and without becoming the controlling terminal. DTR and RTS are
// switched and CTS, DSR, RI and DCD read with the modem-line ioctls. A port
// whose device goes away (a board's USB reset) is waited for and opened
// again as it was, unless reconnecting is off.
#pragma once

#include <termios.h>

#include <string>

#include "platform/device_watch.h"
#include "platform/out_buffer.h"
#include "platform/platform.h"

namespace zek {

class SerialPort : public LineDevice {
  public:
    ~SerialPort() override;
    // Opens the device at `speed` (a rate the host supports; 0 keeps the
    // port's own speed) with the framing, flow and modem-line choices of
    // `choices` (8N1 without flow control by default). Returns false with
    // `error` set when it cannot. `notes` tells of modem-line ioctls the
    // device lacks.
    bool open(const std::string& path, unsigned speed, const LineChoices& choices,
              std::string& error, std::string& notes);
    bool open(const std::string& path, unsigned speed, std::string& error, std::string& notes) {
        return open(path, speed, LineChoices{}, error, notes);
    }
    // Puts the port's own settings back and closes it (also done at the end).
    void close();

    bool is_open() const override { return fd_ >= 0 || away_; }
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
    bool set_framing(const Framing& f, std::string& why) override;
    ModemChoices modem_choices() const override { return modem_; }
    bool away() const override { return away_; }
    std::string device_path() const override { return path_; }
    void set_reconnect(bool on) override;
    WirePace wire_pace() const override;
    PollRequest poll_request() const override;
    Micros next_change() const override;

  private:
    bool open_device(std::string& error, std::string& notes);
    void close_device();
    int output_queued() const;
    void switch_line(int bit, bool on);
    bool apply_speed(unsigned rate);
    bool apply_framing(const Framing& f);
    bool set_attributes(const termios& t);
    bool unsupported(int err, bool& reported, const char* what);
    void lost(int err);
    bool present();
    int fd_ = -1;             // the open port
    bool pseudo_ = false;     // the device is a pseudo-terminal: no wire paces it
    unsigned rate_ = 0;       // its speed in bits per second; 0 when not known
    std::string path_;        // its device path, for messages
    std::string target_;      // the device a symbolic link at path_ named at the open, or ""
    termios saved_{};         // the port's own settings, restored at the end
    ModemChoices modem_;      // DTR and RTS at the open and at the end
    bool dtr_known_ = false;  // the program has set DTR (or lowered it at the open)
    bool dtr_on_ = false;     // then: how
    bool rts_known_ = false;  // the same for RTS
    bool rts_on_ = false;
    bool status_works_ = true;       // TIOCMGET answers; otherwise every line reads off
    bool control_works_ = true;      // TIOCMBIS/TIOCMBIC answer; otherwise DTR/RTS stay as they are
    bool status_reported_ = false;   // the missing status ioctl was told once
    bool control_reported_ = false;  // the missing control ioctl was told once
    Micros watched_at_ = -1;         // when the modem lines were last read (platform clock)
    bool reconnect_ = true;          // a device that goes away is waited for
    bool away_ = false;              // it has gone away and is waited for
    bool look_again_ = false;        // it is there but could not be had: looked at now and then
    Micros looked_at_ = 0;           // when it was last tried (platform clock)
    int open_errno_ = 0;             // why the last open of the device failed; 0 for another reason
    std::string refusal_;            // why the device that is back could not be had, as last told
    DeviceWatch watch_;              // wakes the wait when a name comes back
    OutBuffer<4096> out_;            // bytes waiting to be written
};

// The termios speed for a rate in bits per second; false when the host has none.
bool host_speed(unsigned rate, speed_t& speed);

// Makes the modem-line choices of the open on `line`: DTR and RTS lowered
// where asked.
void apply_open_choices(LineDevice& line, const ModemChoices& choices);

}  // namespace zek
