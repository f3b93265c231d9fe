// A line that places its call over TCP (ZEK_COM1=tcp:HOST:PORT): the call is
// placed at start, DCD is on while it is up, dropping DTR hangs up and
// raising DTR while no call is up calls again.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/tcp_line_address.h"
#include "platform/tcp_line_call.h"

namespace zek {

class TcpLine : public TcpCallLine {
  public:
    // Places the first call. False with `error` set when it cannot be
    // placed; the line is usable all the same, and raising DTR tries again.
    bool open(const LineAddress& address, std::string& error);

    bool is_open() const override { return true; }
    std::size_t read(unsigned char* buf, std::size_t max) override { return call_.read(buf, max); }
    void flush() override { call_.flush(); }
    void deliver(Micros deadline) override { call_.deliver(deadline); }
    unsigned modem_status() override;
    void set_dtr(bool on) override;
    PollRequest poll_request() const override;

    static constexpr int CONNECT_TIMEOUT_MS = 10000;

  protected:
    // Places a call to address_; false with `error` set when it does not get through.
    virtual bool dial(std::string& error);
    LineAddress address_;  // where the calls go
};

}  // namespace zek
