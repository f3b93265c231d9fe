// A call to a port on a console server (ZEK_COM1=tcp:HOST:PORT,rfc2217): a
// telnet call that offers COM-PORT-OPTION from the start, so that the speed,
// framing, flow control, DTR, RTS and BREAK are the remote port's, set by
// requests applied once the server answers, and its modem lines come from
// the server's notifications. A server that refuses the option leaves a
// plain telnet call (TcpLine's rules), told once.
#pragma once

#include <string>

#include "platform/rfc2217/com_port.h"
#include "platform/tcp_line.h"
#include "platform/telnet_option.h"

namespace zek {

class Rfc2217Line : public TcpLine, private TelnetOption {
  public:
    std::size_t read(unsigned char* buf, std::size_t max) override;
    void write(const unsigned char* data, std::size_t size) override;
    void flush() override;
    unsigned modem_status() override;
    void set_dtr(bool on) override;
    void set_rts(bool on) override;
    bool set_speed(unsigned rate) override;
    bool set_other_speed(unsigned rate) override { return set_speed(rate); }
    bool send_break() override;
    bool set_framing(const Framing& f, std::string& why) override;
    unsigned reported_speed() const override;
    void purge_input() override;

    // How long a request waits for the server's answer.
    static constexpr Micros REPLY_WAIT_US = 3000000;
    // How long BREAK is held.
    static constexpr Micros BREAK_US = 250000;

  private:
    enum class OptionState { asked, agreed, refused };
    bool dial(std::string& error) override;
    bool speaking() const { return option_ == OptionState::agreed && call_.up(); }
    // Sends a request and waits for its answer; false when none came in time.
    bool request(rfc2217::Command command, std::uint32_t value, rfc2217::Reply& reply);
    // Reads the call until `done` says so or the deadline passes; data that
    // comes meanwhile is kept for read().
    template <class Done>
    void pump(Micros deadline, Done done);
    void take_bytes();
    void ask_the_port();
    bool change_part(rfc2217::Command command, std::uint32_t value, std::uint32_t wanted,
                     std::string& why);

    unsigned char option_number() const override { return rfc2217::OPTION; }
    void option_answered(bool agreed) override;
    void option_subnegotiation(const unsigned char* data, std::size_t size) override;

    OptionState option_ = OptionState::asked;  // the server's answer to our offer
    bool refusal_told_ = false;                // the plain call was told once
    rfc2217::PortState port_;                  // the remote port as the server told it
    std::string pending_;                      // data read while waiting for an answer
    std::string held_;                         // data written while the server said SUSPEND
};

}  // namespace zek
